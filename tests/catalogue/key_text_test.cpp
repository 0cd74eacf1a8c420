#include "catalogue/key_text.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

TEST(KeyText, EveryUsageRoundTripsThroughItsName) {
  for (int usage = 0; usage < 256; ++usage) {
    const std::string name = KeyScriptName(static_cast<std::uint8_t>(usage));
    EXPECT_EQ(UsageFromScriptName(name), usage) << name;
  }
}

TEST(KeyText, NamesFollowTheKeyTable) {
  EXPECT_EQ(KeyScriptName(4), "a");
  EXPECT_EQ(KeyScriptName(62), "f5");
  EXPECT_EQ(KeyScriptName(75), "page_up");
  EXPECT_EQ(KeyScriptName(88), "num_enter");
  EXPECT_EQ(KeyScriptName(0xF0), "l_button");
  EXPECT_EQ(KeyScriptName(49), "xiexian");
  EXPECT_EQ(KeyScriptName(100), "0x64");  // shares its caption with 49
  EXPECT_EQ(KeyScriptName(0), "0x00");
  EXPECT_EQ(UsageFromScriptName("Page_Up"), 75);
  EXPECT_EQ(UsageFromScriptName("0XfF"), 255);
  EXPECT_EQ(UsageFromScriptName("page up"), std::nullopt);
  EXPECT_EQ(UsageFromScriptName("0x1"), std::nullopt);
}

TEST(KeyText, Shortcuts) {
  EXPECT_EQ(ShortcutText({0b0011, 62}), "ctrl+shift+f5");
  EXPECT_EQ(ShortcutText({0b1111, 4}), "ctrl+shift+alt+win+a");
  EXPECT_EQ(ShortcutText({0, 224}), "lctrl");
  struct Case {
    const char* text;
    Shortcut expected;
  };
  for (const Case& c : {Case{"ctrl+shift+f5", {3, 62}}, Case{"Shift+Ctrl+F5", {3, 62}}, Case{"alt+num_+", {4, 87}},
                        Case{"win+=", {8, 46}}, Case{"ctrl+0x00", {1, 0}}}) {
    const auto s = ParseShortcut(c.text);
    ASSERT_TRUE(s) << c.text << ": " << s.error();
    EXPECT_EQ(*s, c.expected) << c.text;
  }
  EXPECT_EQ(ParseShortcut("ctrl+ctrl+a").error(), "\"ctrl\" is named twice in \"ctrl+ctrl+a\"");
  EXPECT_EQ(ParseShortcut("ctrl+").error(), "\"ctrl+\" names no key (for example ctrl+shift+f5)");
  EXPECT_EQ(ParseShortcut("ctrl+banana").error(), "unknown key \"banana\" (`mwctl keys` lists the names)");
}

}  // namespace
}  // namespace mw
