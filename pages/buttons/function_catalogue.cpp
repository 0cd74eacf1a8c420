/*
 * Maps each function code a slot can store to its menu item name, using one fixed table of 57
 * entries. Lookups scan the table linearly, by name (ignoring case) or by code. An unknown name
 * falls back to click, and an unknown code falls back to the click caption.
 */
#include "pages/buttons/function_catalogue.h"

#include <algorithm>
#include <array>
#include "config/text.h"

namespace mw {
namespace {

// The codes are not contiguous. A code in a gap, such as 13 or 100, has no entry, so FunctionOf
// returns nullopt for it.
constexpr std::array<FunctionEntry, 57> kAll = {{
    {0, "button_off"},      {1, "click"},           {2, "menu"},           {3, "scroll"},
    {4, "forward"},         {5, "backward"},        {6, "dpi_cycle"},      {7, "dpi_up"},
    {8, "dpi_down"},        {9, "double_click"},    {10, "fire_click"},    {11, "scroll_up"},
    {12, "scroll_down"},    {18, "three_click"},    {21, "shortcut"},      {22, "select_macro"},
    {25, "send_gun"},       {26, "mode_switch"},    {32, "cut"},           {33, "copy"},
    {34, "paste"},          {35, "open"},           {36, "save"},          {37, "find"},
    {38, "redo"},           {40, "select_all"},     {41, "print"},         {42, "close_windows"},
    {43, "swap_windows"},   {44, "show_desktop"},   {45, "run_command"},   {46, "lock_pc"},
    {47, "new"},            {50, "light_mode_switch"}, {64, "media_player"}, {65, "play_pause"},
    {66, "media_stop"},     {67, "pre_track"},      {68, "next_track"},    {69, "volume_up"},
    {70, "volume_down"},    {71, "mute"},           {72, "browser_home"},  {73, "browser_favorites"},
    {74, "browser_forward"}, {75, "browser_backward"}, {76, "browser_stop"}, {77, "browser_refresh"},
    {78, "browser_search"}, {79, "email"},          {80, "calculator"},    {81, "my_computer"},
    {104, "report_up"},     {105, "report_down"},   {112, "report_cycle"}, {113, "juji"},
    {121, "select_gun"},
}};


}  // namespace

std::span<const FunctionEntry> FunctionCatalogue() { return kAll; }

std::uint8_t FunctionCodeOf(std::string_view item) {
  const auto it = std::find_if(kAll.begin(), kAll.end(), [&](const FunctionEntry& e) { return EqualsNoCase(e.item, item); });
  // For example, "Shortcut" gives 21, and an unlisted name gives kFunctionClick (1).
  return it == kAll.end() ? kFunctionClick : it->code;
}

std::optional<FunctionEntry> FunctionOf(std::uint8_t code) {
  const auto it = std::find_if(kAll.begin(), kAll.end(), [&](const FunctionEntry& e) { return e.code == code; });
  if (it == kAll.end()) return std::nullopt;
  return *it;
}

std::string CaptionKeyOf(std::uint8_t code) {
  const auto entry = FunctionOf(code);
  // Code 21 gives "shortcut_text", and code 13, which has no entry, gives "click_text".
  return std::string(entry ? entry->item : "click") + "_text";
}

}  // namespace mw
