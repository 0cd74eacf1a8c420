#include "platform/input/key_map.h"

#include <gtest/gtest.h>

#include "catalogue/key_tables.h"

namespace mw {
namespace {

int UsageOfEvdev(int evdev) {
  const auto vk = VirtualKeyFromEvdev(evdev);
  if (!vk) return -1;
  const UsageResult r = UsageFromKey(*vk, ScanCodeOfVirtualKey);
  return r.found ? r.usage : 0;
}

TEST(KeyMap, PhysicalKeysGiveTheirUsages) {
  struct Case {
    int evdev;
    int usage;
  };
  const Case cases[] = {
      {30, 4},  {44, 29},  {16, 20}, {2, 30},   {11, 39},  {59, 58},  {88, 69},  {28, 40},  {1, 41},   {57, 44},
      {103, 82}, {105, 80}, {106, 79}, {108, 81}, {71, 95},  {82, 98},  {83, 99},  {96, 88},  {98, 84},  {55, 85},
      {74, 86}, {78, 87},  {69, 83}, {29, 224}, {42, 225}, {56, 226}, {125, 227}, {97, 228}, {54, 229}, {100, 230},
      {126, 231}, {99, 70}, {70, 71}, {119, 72}, {110, 73}, {102, 74}, {104, 75}, {111, 76}, {107, 77}, {109, 78},
      {127, 101}, {58, 57}, {43, 49}, {41, 53},
  };
  for (const Case& c : cases) EXPECT_EQ(UsageOfEvdev(c.evdev), c.usage) << "evdev " << c.evdev;
}

TEST(KeyMap, EveryKeyOfA105KeyKeyboardHasAVirtualKey) {
  int mapped = 0;
  for (int evdev = 1; evdev <= 127; ++evdev) mapped += VirtualKeyFromEvdev(evdev).has_value();
  EXPECT_EQ(mapped, 105);
  EXPECT_EQ(VirtualKeyFromXkbKeycode(38), 0x41);  // X11 keycode of A
  // The ISO key next to left Shift has a virtual key but no usage entry: refused, not usage 0.
  EXPECT_EQ(UsageOfEvdev(86), 0);
  EXPECT_FALSE(UsageFromKey(*VirtualKeyFromEvdev(86)).found);
  EXPECT_FALSE(VirtualKeyFromEvdev(113));  // mute: no virtual key
}

}  // namespace
}  // namespace mw
