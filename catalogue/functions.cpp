/*
 * Holds the button functions as a constexpr array sorted by code and answers lookups on it. Lookup
 * by stored code is a binary search, and lookup by word or name is a linear SameName search. A
 * compile-time check keeps the order and the uniqueness those lookups depend on. FunctionCodeOf
 * and CaptionKeyOf fall back to the left-click row's code and caption key when a lookup fails.
 */
#include "catalogue/functions.h"

#include <algorithm>

#include "config/text.h"

namespace mw {
namespace {

using P = FunctionParam;

// Byte 0 is the kind: 0x00 keyboard (b1 modifiers, b2 usage), 0x01 mouse button, 0x03
// consumer usage (b2 b3 little-endian), 0x04 wheel, 0x05 report rate, 0x07 DPI, 0x08 button
// set and recoil-pattern slots, 0x09 macro slots, 0x0A click repetition, 0x0B lighting.
// The rows marked "not in menu" have an encoding but no menu item.
constexpr std::array<FunctionRow, 62> kFunctions = {{
    {0, "disabled", "button_off", "button_off_text", {0x00, 0x00, 0x00, 0x00}},
    {1, "left-click", "click", "click_text", {0x01, 0x00, 0xF0, 0x00}, P::kNone, true},
    {2, "right-click", "menu", "menu_text", {0x01, 0x00, 0xF1, 0x00}},
    {3, "middle-click", "scroll", "scroll_text", {0x01, 0x00, 0xF2, 0x00}},
    {4, "forward", "forward", "forward_text", {0x01, 0x00, 0xF4, 0x00}},
    {5, "back", "backward", "backward_text", {0x01, 0x00, 0xF3, 0x00}},
    {6, "dpi-cycle", "dpi_cycle", "dpi_cycle_text", {0x07, 0x00, 0x03, 0x00}},
    {7, "dpi-up", "dpi_up", "dpi_up_text", {0x07, 0x00, 0x01, 0x00}},
    {8, "dpi-down", "dpi_down", "dpi_down_text", {0x07, 0x00, 0x02, 0x00}},
    {9, "double-click", "double_click", "double_click_text", {0x0A, 0xF0, 0x32, 0x02}},
    {10, "fire-click", "fire_click", "fire_click_text", {0x0A, 0x00, 0x00, 0x00}, P::kFireClick},
    {11, "scroll-up", "scroll_up", "scroll_up_text", {0x04, 0x00, 0x01, 0x00}},
    {12, "scroll-down", "scroll_down", "scroll_down_text", {0x04, 0x00, 0x02, 0x00}},
    {13, "wheel-function-3", "wheel_3", "wheel_3_text", {0x04, 0x00, 0x03, 0x00}, P::kNone, false, false},
    {14, "wheel-function-4", "wheel_4", "wheel_4_text", {0x04, 0x00, 0x04, 0x00}, P::kNone, false, false},
    {18, "triple-click", "three_click", "three_click_text", {0x0A, 0xF0, 0x32, 0x03}},
    {21, "shortcut", "shortcut", "shortcut_text", {0x00, 0x00, 0x00, 0x00}, P::kShortcut},
    {22, "macro", "select_macro", "select_macro_text", {0x09, 0x00, 0x00, 0x00}, P::kMacro},
    {24, "device-function-6", "device_function_6", "device_function_6_text", {0x06, 0x00, 0x00, 0x00}, P::kNone, false, false},
    {25, "recoil-trigger", "send_gun", "send_gun_text", {0x0C, 0x00, 0x00, 0x00}, P::kNone, true},
    {26, "button-set-switch", "mode_switch", "mode_switch_text", {0x08, 0x00, 0x01, 0x00}},
    {32, "cut", "cut", "cut_text", {0x00, 0x01, 0x1B, 0x00}},
    {33, "copy", "copy", "copy_text", {0x00, 0x01, 0x06, 0x00}},
    {34, "paste", "paste", "paste_text", {0x00, 0x01, 0x19, 0x00}},
    {35, "open", "open", "open_text", {0x00, 0x01, 0x12, 0x00}},
    {36, "save", "save", "save_text", {0x00, 0x01, 0x16, 0x00}},
    {37, "find", "find", "find_text", {0x00, 0x01, 0x09, 0x00}},
    {38, "redo", "redo", "redo_text", {0x00, 0x01, 0x1C, 0x00}},
    {39, "undo", "undo", "undo_text", {0x00, 0x01, 0x1D, 0x00}, P::kNone, false, false},
    {40, "select-all", "select_all", "select_all_text", {0x00, 0x01, 0x04, 0x00}},
    {41, "print", "print", "print_text", {0x00, 0x01, 0x13, 0x00}},
    {42, "close-window", "close_windows", "close_windows_text", {0x00, 0x04, 0x3D, 0x00}},
    {43, "switch-window", "swap_windows", "swap_windows_text", {0x00, 0x04, 0x2B, 0x00}},
    {44, "show-desktop", "show_desktop", "show_desktop_text", {0x00, 0x08, 0x07, 0x00}},
    {45, "run-command", "run_command", "run_command_text", {0x00, 0x08, 0x15, 0x00}},
    {46, "lock-screen", "lock_pc", "lock_pc_text", {0x00, 0x08, 0x0F, 0x00}},
    {47, "new", "new", "new_text", {0x00, 0x01, 0x11, 0x00}},
    {50, "lighting-effect", "light_mode_switch", "light_mode_switch_text", {0x0B, 0x00, 0x00, 0x00}},
    {64, "media-player", "media_player", "media_player_text", {0x03, 0x00, 0x83, 0x01}},
    {65, "play-pause", "play_pause", "play_pause_text", {0x03, 0x00, 0xCD, 0x00}},
    {66, "media-stop", "media_stop", "media_stop_text", {0x03, 0x00, 0xB7, 0x00}},
    {67, "previous-track", "pre_track", "pre_track_text", {0x03, 0x00, 0xB6, 0x00}},
    {68, "next-track", "next_track", "next_track_text", {0x03, 0x00, 0xB5, 0x00}},
    {69, "volume-up", "volume_up", "volume_up_text", {0x03, 0x00, 0xE9, 0x00}},
    {70, "volume-down", "volume_down", "volume_down_text", {0x03, 0x00, 0xEA, 0x00}},
    {71, "mute", "mute", "mute_text", {0x03, 0x00, 0xE2, 0x00}},
    {72, "browser-home", "browser_home", "browser_home_text", {0x03, 0x00, 0x23, 0x02}},
    {73, "browser-favorites", "browser_favorites", "browser_favorites_text", {0x03, 0x00, 0x2A, 0x02}},
    {74, "browser-forward", "browser_forward", "browser_forward_text", {0x03, 0x00, 0x25, 0x02}},
    {75, "browser-back", "browser_backward", "browser_backward_text", {0x03, 0x00, 0x24, 0x02}},
    {76, "browser-stop", "browser_stop", "browser_stop_text", {0x03, 0x00, 0x26, 0x02}},
    {77, "browser-refresh", "browser_refresh", "browser_refresh_text", {0x03, 0x00, 0x27, 0x02}},
    {78, "browser-search", "browser_search", "browser_search_text", {0x03, 0x00, 0x21, 0x02}},
    {79, "email", "email", "email_text", {0x03, 0x00, 0x8A, 0x01}},
    {80, "calculator", "calculator", "calculator_text", {0x03, 0x00, 0x92, 0x01}},
    {81, "files", "my_computer", "my_computer_text", {0x03, 0x00, 0x94, 0x01}},
    {104, "report-rate-up", "report_up", "report_up_text", {0x05, 0x00, 0x01, 0x00}},
    {105, "report-rate-down", "report_down", "report_down_text", {0x05, 0x00, 0x02, 0x00}},
    {112, "report-rate-cycle", "report_cycle", "report_cycle_text", {0x05, 0x00, 0x03, 0x00}},
    {113, "sniper", "juji", "juji_text", {0x07, 0x00, 0x04, 0x02}},
    {116, "button-set-function-3", "mode_function_3", "mode_function_3_text", {0x08, 0x00, 0x03, 0x00}, P::kNone, false, false},
    // b2 becomes 4 + the button's pattern slot when the table is encoded.
    {121, "recoil-pattern", "select_gun", "select_gun_text", {0x08, 0x00, 0x04, 0x00}, P::kGun},
}};

// Evaluated only by the static_assert below, so it must stay a constant expression; it checks the
// two properties the lookups below rely on.
constexpr bool CodesAscendAndNamesDiffer() {
  for (std::size_t i = 1; i < kFunctions.size(); ++i) {
    // The test is strict, so equal neighbouring codes fail as well; each code then has one row,
    // and lower_bound in FindFunction(code) finds it.
    if (kFunctions[i - 1].code >= kFunctions[i].code) return false;
    // Each earlier row's word and name are compared with this row's word and name, which covers
    // every pair of rows once. A row's own word and name may be equal, as with "forward", and are
    // never compared.
    for (std::size_t j = 0; j < i; ++j)
      for (std::string_view a : {kFunctions[j].word, kFunctions[j].name})
        if (SameName(a, kFunctions[i].name) || SameName(a, kFunctions[i].word)) return false;
  }
  return true;
}
// A table edit that breaks the order or repeats a name stops the build here.
static_assert(CodesAscendAndNamesDiffer(), "one row per code and per name");

}  // namespace

// A view of the static array, valid for the whole program.
std::span<const FunctionRow> FunctionTable() { return kFunctions; }

const FunctionRow* FindFunction(std::uint8_t code) {
  // Binary search on the ascending codes, with the row first and the code second as lower_bound
  // requires. Code 15 lands on the row for 18, fails the equality test and gives nullptr, as does
  // any code above 121.
  const auto it = std::lower_bound(kFunctions.begin(), kFunctions.end(), code,
                                   [](const FunctionRow& r, std::uint8_t c) { return r.code < c; });
  return it != kFunctions.end() && it->code == code ? &*it : nullptr;
}

const FunctionRow* FindFunction(std::string_view name) {
  // Takes either the typed word or the internal name; because names are unique across rows, the
  // first match is the only one.
  const auto it = std::find_if(kFunctions.begin(), kFunctions.end(),
                               [&](const FunctionRow& r) { return SameName(r.word, name) || SameName(r.name, name); });
  return it == kFunctions.end() ? nullptr : &*it;
}

std::uint8_t FunctionCodeOf(std::string_view item) {
  const FunctionRow* row = FindFunction(item);
  // Any name not in the table gives kFunctionClick, the same value the left-click row has.
  return row ? row->code : kFunctionClick;
}

std::string_view CaptionKeyOf(std::uint8_t code) {
  const FunctionRow* row = FindFunction(code);
  // The fallback is the caption key of code 1, so an unknown stored code is captioned as a left
  // click.
  return row ? row->caption_key : std::string_view("click_text");
}

bool CountsAsLeftClick(std::uint8_t code) {
  const FunctionRow* row = FindFunction(code);
  // Only codes 1 and 25 have left_click set; a code outside the table counts as no left click.
  return row && row->left_click;
}

}  // namespace mw
