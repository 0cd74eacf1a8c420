/*
 * Translates between Linux evdev key codes and virtual-key codes through one table searched
 * linearly in both directions. VirtualKeyFromEvdev looks a code up by the first column.
 * VirtualKeyFromXkbKeycode shifts an X11 or Wayland code down by 8 and reuses that lookup.
 * ScanCodeOfVirtualKey searches the second column and returns the evdev code as the scan code.
 */
#include "platform/input/key_map.h"

#include <algorithm>
#include <array>
#include <utility>

namespace mw {
namespace {

// evdev code -> virtual-key code, for every key of a 105-key keyboard.
constexpr std::pair<int, int> kEvdevToVk[] = {
    {1, 0x1B},    {2, 0x31},    {3, 0x32},    {4, 0x33},    {5, 0x34},    {6, 0x35},    {7, 0x36},
    {8, 0x37},    {9, 0x38},    {10, 0x39},   {11, 0x30},   {12, 0xBD},   {13, 0xBB},   {14, 0x08},
    {15, 0x09},   {16, 0x51},   {17, 0x57},   {18, 0x45},   {19, 0x52},   {20, 0x54},   {21, 0x59},
    {22, 0x55},   {23, 0x49},   {24, 0x4F},   {25, 0x50},   {26, 0xDB},   {27, 0xDD},   {28, 0x0D},
    {29, 0xA2},   {30, 0x41},   {31, 0x53},   {32, 0x44},   {33, 0x46},   {34, 0x47},   {35, 0x48},
    {36, 0x4A},   {37, 0x4B},   {38, 0x4C},   {39, 0xBA},   {40, 0xDE},   {41, 0xC0},   {42, 0xA0},
    {43, 0xDC},   {44, 0x5A},   {45, 0x58},   {46, 0x43},   {47, 0x56},   {48, 0x42},   {49, 0x4E},
    {50, 0x4D},   {51, 0xBC},   {52, 0xBE},   {53, 0xBF},   {54, 0xA1},   {55, 0x6A},   {56, 0xA4},
    {57, 0x20},   {58, 0x14},   {59, 0x70},   {60, 0x71},   {61, 0x72},   {62, 0x73},   {63, 0x74},
    {64, 0x75},   {65, 0x76},   {66, 0x77},   {67, 0x78},   {68, 0x79},   {69, 0x90},   {70, 0x91},
    {71, 0x67},   {72, 0x68},   {73, 0x69},   {74, 0x6D},   {75, 0x64},   {76, 0x65},   {77, 0x66},
    {78, 0x6B},   {79, 0x61},   {80, 0x62},   {81, 0x63},   {82, 0x60},   {83, 0x6E},   {86, 0xE2},
    {87, 0x7A},   {88, 0x7B},   {96, 0x6C},   {97, 0xA3},   {98, 0x6F},   {99, 0x2C},   {100, 0xA5},
    {102, 0x24},  {103, 0x26},  {104, 0x21},  {105, 0x25},  {106, 0x27},  {107, 0x23},  {108, 0x28},
    {109, 0x22},  {110, 0x2D},  {111, 0x2E},  {119, 0x13},  {125, 0x5B},  {126, 0x5C},  {127, 0x5D},
};

}  // namespace

std::optional<int> VirtualKeyFromEvdev(int evdev_code) {
  // A linear search of the table by evdev code; a code that no row holds, whether negative, in a
  // gap or past the end, gives nullopt.
  const auto it = std::find_if(std::begin(kEvdevToVk), std::end(kEvdevToVk),
                               [&](const auto& row) { return row.first == evdev_code; });
  if (it == std::end(kEvdevToVk)) return std::nullopt;
  return it->second;
}

// Example: keycode 9 becomes evdev 1 and is looked up as such, while keycodes below 9 give 0 or
// less, which no row holds, so they give nullopt.
std::optional<int> VirtualKeyFromXkbKeycode(int keycode) { return VirtualKeyFromEvdev(keycode - 8); }

std::optional<int> ScanCodeOfVirtualKey(int virtual_key) {
  const auto it = std::find_if(std::begin(kEvdevToVk), std::end(kEvdevToVk),
                               [&](const auto& row) { return row.second == virtual_key; });
  // The first row holding the virtual key decides; if its evdev code is above 88 there is no scan
  // code, so only virtual keys from rows up to 88 get one.
  if (it == std::end(kEvdevToVk) || it->first > 88) return std::nullopt;
  return it->first;
}

}  // namespace mw
