/*
 * Builds, at compile time, a table pairing each virtual-key code with a keyboard usage and, for
 * some keys, a scan code. A separate list holds display names by usage. UsageFromKey maps a
 * captured virtual key to a usage, using a scan code from the caller to pick the usage by key
 * position. UsScanCodeOf gives the table's own scan code, and KeyName gives the name of a usage.
 */
#include "catalogue/key_tables.h"

#include <algorithm>

namespace mw {
namespace {

constexpr std::array<CaptureEntry, kCaptureEntries> BuildCaptureTable() {
  std::array<CaptureEntry, kCaptureEntries> t{};
  std::size_t n = 0;
  // Appends at index n. Writing past kCaptureEntries is out of bounds, which constant evaluation
  // refuses, so the build fails.
  const auto add = [&](int vk, int usage, int scan = 0) { t[n++] = CaptureEntry{vk, usage, scan}; };
  // A..Z with their set-1 make codes.
  constexpr int kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                   0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // Virtual keys from 0x41 upward get usages from 4 upward and the scan codes of kLetterScan in
  // the same order.
  for (int i = 0; i < 26; ++i) add(0x41 + i, 4 + i, kLetterScan[i]);
  for (int i = 0; i < 9; ++i) add(0x31 + i, 30 + i, 0x02 + i);  // 1..9
  add(0x30, 39, 0x0B);                                         // 0
  add(0x0D, 40, 0x1C), add(0x1B, 41, 0x01), add(0x08, 42, 0x0E), add(0x09, 43, 0x0F), add(0x20, 44, 0x39);
  add(0xBD, 45, 0x0C), add(0xBB, 46, 0x0D), add(0xDB, 47, 0x1A), add(0xDD, 48, 0x1B), add(0xDC, 49, 0x2B);
  add(0xBA, 51, 0x27), add(0xDE, 52, 0x28), add(0xC0, 53, 0x29), add(0xBC, 54, 0x33), add(0xBE, 55, 0x34),
      add(0xBF, 56, 0x35);
  add(0x14, 57, 0x3A);
  for (int i = 0; i < 10; ++i) add(0x70 + i, 58 + i, 0x3B + i);  // F1..F10
  add(0x7A, 68, 0x57), add(0x7B, 69, 0x58);                     // F11, F12
  // From here on the entries carry no scan code (0). UsScanCodeOf finds nothing for them, and
  // UsageFromKey never matches them by position.
  add(0x2C, 70), add(0x91, 71), add(0x13, 72);
  add(0x2D, 73), add(0x24, 74), add(0x21, 75), add(0x2E, 76), add(0x23, 77), add(0x22, 78);
  add(0x27, 79), add(0x25, 80), add(0x28, 81), add(0x26, 82);
  add(0x90, 83), add(0x6F, 84), add(0x6A, 85), add(0x6D, 86), add(0x6B, 87), add(0x6C, 88);
  for (int i = 0; i < 9; ++i) add(0x61 + i, 89 + i);  // keypad 1..9
  add(0x60, 98), add(0x6E, 99);
  add(0x5D, 101);
  add(0xA2, 224), add(0xA0, 225), add(0xA4, 226), add(0x5B, 227);
  add(0xA3, 228), add(0xA1, 229), add(0xA5, 230), add(0x5C, 231);
  add(0xF0, 240), add(0xF1, 241), add(0xF2, 242), add(0xF3, 243), add(0xF4, 244), add(0xF7, 247), add(0xF8, 248);
  return t;
}

constexpr std::array<CaptureEntry, kCaptureEntries> kCapture = BuildCaptureTable();
// The last slot holds usage 248 only when exactly kCaptureEntries adds ran. Fewer would leave it
// zero-initialised and more would fail the build above, so adding a key means changing the count
// too.
static_assert(kCapture.back().usage == 248, "the capture table has 111 entries");

struct NameRow {
  int usage;
  std::string_view name;
};

// Searched linearly by usage. It also holds usages with no capture entry, such as 249, and usages
// 49 and 100 share one name.
constexpr NameRow kNames[] = {
    {4, "key_A"}, {5, "key_B"}, {6, "key_C"}, {7, "key_D"}, {8, "key_E"}, {9, "key_F"}, {10, "key_G"},
    {11, "key_H"}, {12, "key_I"}, {13, "key_J"}, {14, "key_K"}, {15, "key_L"}, {16, "key_M"}, {17, "key_N"},
    {18, "key_O"}, {19, "key_P"}, {20, "key_Q"}, {21, "key_R"}, {22, "key_S"}, {23, "key_T"}, {24, "key_U"},
    {25, "key_V"}, {26, "key_W"}, {27, "key_X"}, {28, "key_Y"}, {29, "key_Z"},
    {30, "key_1"}, {31, "key_2"}, {32, "key_3"}, {33, "key_4"}, {34, "key_5"}, {35, "key_6"}, {36, "key_7"},
    {37, "key_8"}, {38, "key_9"}, {39, "key_0"},
    {40, "key_Enter"}, {41, "key_Esc"}, {42, "key_BackSpace"}, {43, "key_Tab"}, {44, "key_Space"}, {45, "key_-"},
    {46, "key_="}, {47, "key_["}, {48, "key_]"}, {49, "key_Xiexian"}, {50, "￥"},
    {51, "key_;"}, {52, "key_'"}, {53, "key_`"}, {54, "key_,"}, {55, "key_."}, {56, "key_/"}, {57, "key_Caplk"},
    {58, "key_F1"}, {59, "key_F2"}, {60, "key_F3"}, {61, "key_F4"}, {62, "key_F5"}, {63, "key_F6"},
    {64, "key_F7"}, {65, "key_F8"}, {66, "key_F9"}, {67, "key_F10"}, {68, "key_F11"}, {69, "key_F12"},
    {70, "key_Print Scr"}, {71, "key_Scroll Lock"}, {72, "key_Pause"}, {73, "key_Insert"}, {74, "key_Home"},
    {75, "key_Page Up"}, {76, "key_Delete"}, {77, "key_End"}, {78, "key_Page Down"},
    {79, "key_Right"}, {80, "key_Left"}, {81, "key_Down"}, {82, "key_Up"},
    {83, "key_Num Lock"}, {84, "key_Num_/"}, {85, "key_Num_*"}, {86, "key_Num_-"}, {87, "key_Num_+"},
    {88, "key_Num_Enter"}, {89, "key_Num_1"}, {90, "key_Num_2"}, {91, "key_Num_3"}, {92, "key_Num_4"},
    {93, "key_Num_5"}, {94, "key_Num_6"}, {95, "key_Num_7"}, {96, "key_Num_8"}, {97, "key_Num_9"},
    {98, "key_Num_0"}, {99, "key_Num_."}, {100, "key_Xiexian"}, {101, "key_App"},
    {130, "Sleep"}, {136, "Kana/Roma"}, {221, "`"},
    {224, "key_LCtrl"}, {225, "key_LShift"}, {226, "key_LAlt"}, {227, "key_LWin"}, {228, "key_RCtrl"},
    {229, "key_RShift"}, {230, "key_RAlt"}, {231, "key_RWin"},
    {240, "L_Button"}, {241, "R_Button"}, {242, "M_Button"}, {243, "Backward_Button"}, {244, "Forward_Button"},
    {248, "Scroll_Up"}, {249, "Scroll_Down"},
};

}  // namespace

const std::array<CaptureEntry, kCaptureEntries>& CaptureTable() { return kCapture; }

std::optional<int> UsScanCodeOf(int virtual_key) {
  const auto it = std::find_if(kCapture.begin(), kCapture.end(), [&](const CaptureEntry& e) {
    // Returns the first entry for the key that has a scan code; keys added without one give
    // nullopt.
    return e.virtual_key == virtual_key && e.scan_code != 0;
  });
  if (it == kCapture.end()) return std::nullopt;
  return it->scan_code;
}

UsageResult UsageFromKey(int virtual_key, const ScanCodeOf& scan_code_of) {
  const auto entry = std::find_if(kCapture.begin(), kCapture.end(),
                                  [&](const CaptureEntry& e) { return e.virtual_key == virtual_key; });
  // A virtual key not in the table is reported as not captured, with usage 0.
  if (entry == kCapture.end()) return {false, 0};
  int usage = entry->usage;
  // Only usages 4..69 are remapped by position; every other usage is returned as its virtual key
  // gives it.
  if (usage < 4 || usage > 69) return {true, usage};
  // With a scan_code_of callback, the key's scan code on the present layout picks the entry at
  // that position. If it returns 0x10 for virtual key 0x41, the entry with scan 0x10 (letter index
  // 16, usage 20) replaces usage 4. A null callback, nullopt, 0 or an unknown scan code keeps the
  // virtual key's own usage.
  if (const std::optional<int> scan = scan_code_of ? scan_code_of(virtual_key) : std::nullopt) {
    const auto by_position = std::find_if(kCapture.begin(), kCapture.end(),
                                          [&](const CaptureEntry& e) { return e.scan_code == *scan && e.scan_code; });
    if (by_position != kCapture.end()) usage = by_position->usage;
  }
  return {true, usage};
}

std::string_view KeyName(int usage) {
  const auto it = std::find_if(std::begin(kNames), std::end(kNames), [&](const NameRow& r) { return r.usage == usage; });
  // Returns an empty view for a usage without a name.
  return it == std::end(kNames) ? std::string_view() : it->name;
}

}  // namespace mw
