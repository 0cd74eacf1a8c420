/*
 * Tests the two-way mapping between 8-bit key usage codes and their script names, and the
 * "modifiers+key" shortcut text. They check every code round-trips, that printed names are the
 * English forms while older spellings still parse, how shortcuts print and parse in any order and
 * case, and the exact error texts for repeated, missing or unknown keys.
 */
#include "catalogue/key_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace mw {
namespace {

// Walks all 256 codes, so codes without a table name must also come back; code 0, for one, prints
// as "0x00" and parses back to 0.
TEST(KeyText, EveryUsageRoundTripsThroughItsName) {
  for (int usage = 0; usage < 256; ++usage) {
    const std::string name = KeyScriptName(static_cast<std::uint8_t>(usage));
    EXPECT_EQ(UsageFromScriptName(name), usage) << name;
  }
}

TEST(KeyText, KeysHaveEnglishNamesAndKeepTheOldOnesAsAliases) {
  struct Case {
    int usage;
    const char* name;
    std::vector<const char*> also;  // names taken for it besides
  };
  // Each case pins the one name printed for a code and lists other spellings that must still parse
  // to it; an empty list pins only the printed name.
  for (const Case& c : {Case{4, "a", {"A"}}, Case{62, "f5", {"F5"}}, Case{75, "page-up", {"page_up", "Page_Up", "pgup"}},
                        Case{88, "num-enter", {"num_enter"}}, Case{0xF0, "left-button", {"l_button"}},
                        Case{49, "backslash", {"xiexian"}}, Case{50, "non-us-hash", {"￥"}}, Case{57, "caps-lock", {"caplk"}},
                        Case{100, "non-us-backslash", {}}, Case{41, "escape", {"esc"}}, Case{45, "minus", {"-"}},
                        Case{87, "num-plus", {"num_+"}}, Case{224, "left-ctrl", {"lctrl", "ctrl"}},
                        Case{227, "left-win", {"lwin", "win", "super"}}, Case{0, "0x00", {}}}) {
    EXPECT_EQ(KeyScriptName(static_cast<std::uint8_t>(c.usage)), c.name);
    for (const char* alias : c.also) EXPECT_EQ(UsageFromScriptName(alias), c.usage) << alias;
  }
  // Hex names are read without regard to case but need two digits, so "0x1" fails; a space in
  // place of a dash is not accepted either.
  EXPECT_EQ(UsageFromScriptName("0XfF"), 255);
  EXPECT_EQ(UsageFromScriptName("page up"), std::nullopt);
  EXPECT_EQ(UsageFromScriptName("0x1"), std::nullopt);
}

TEST(KeyText, Shortcuts) {
  // These cases show the modifier bits as 1 ctrl, 2 shift, 4 alt and 8 win, always printed in that
  // order before the key: 0b0011 with 62 gives ctrl+shift+f5.
  EXPECT_EQ(ShortcutText({0b0011, 62}), "ctrl+shift+f5");
  EXPECT_EQ(ShortcutText({0b1111, 4}), "ctrl+shift+alt+win+a");
  EXPECT_EQ(ShortcutText({0, 224}), "left-ctrl");
  struct Case {
    const char* text;
    Shortcut expected;
  };
  // The last name is taken as the key even when it names a modifier, so "ctrl+shift" is bit 1 with
  // key 225; left and right forms and aliases share one bit, so right-shift+super is 2 + 8 = 10.
  for (const Case& c : {Case{"ctrl+shift+f5", {3, 62}}, Case{"Shift+Ctrl+F5", {3, 62}}, Case{"alt+num_+", {4, 87}},
                        Case{"win+=", {8, 46}}, Case{"ctrl+0x00", {1, 0}}, Case{"lctrl+c", {1, 6}},
                        Case{"right-shift+super+minus", {10, 45}}, Case{"ctrl+shift", {1, 225}}}) {
    const auto s = ParseShortcut(c.text);
    ASSERT_TRUE(s) << c.text << ": " << s.error();
    EXPECT_EQ(*s, c.expected) << c.text;
  }
  // Because lctrl and rctrl set the same bit, naming both counts as naming ctrl twice, and the
  // error quotes the second name.
  EXPECT_EQ(ParseShortcut("ctrl+ctrl+a").error(), "\"ctrl\" is named twice in \"ctrl+ctrl+a\"");
  EXPECT_EQ(ParseShortcut("lctrl+rctrl+a").error(), "\"rctrl\" is named twice in \"lctrl+rctrl+a\"");
  EXPECT_EQ(ParseShortcut("ctrl+").error(), "\"ctrl+\" names no key (for example ctrl+shift+f5)");
  EXPECT_EQ(ParseShortcut("ctrl+banana").error(), "unknown key \"banana\" (`mwctl keys` lists the names)");
}

}  // namespace
}  // namespace mw
