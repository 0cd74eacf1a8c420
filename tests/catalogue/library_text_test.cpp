/*
 * Tests the text forms of macros and of gun patterns. Macro text goes through ParseMacroText into
 * a script, ApplyMacroScript writes that script into a MacroRecord, and MacroText prints the
 * record back. Gun text follows the same path through ParseGunText, ApplyGunSteps and GunText. The
 * tests check that text and records round-trip, that loose input reads as the canonical form, and
 * that every parse error names its line and the limit it broke.
 */
#include "catalogue/library_text.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

// Canonical form: a loop line, then one action per line with its delay in ms. The loop line is not
// an action, so these eight lines give loop 3 and 7 actions.
constexpr const char* kMacro =
    "loop 3\n"
    "press a 10ms\n"
    "release a 10ms\n"
    "move 5 -3 12ms\n"
    "press left-button 2ms\n"
    "release forward-button 0ms\n"
    "press page-up 65535ms\n"
    "release 0x00 2ms\n";

TEST(MacroText, CanonicalTextRoundTripsThroughTheRecord) {
  const auto script = ParseMacroText(kMacro);
  ASSERT_TRUE(script) << script.error();
  MacroRecord record;
  ApplyMacroScript(*script, record);
  EXPECT_EQ(record.loop_count, 3);
  ASSERT_EQ(record.action_count, 7);
  // A move is stored as an action with code 0xF6 and kind 0, with dx and dy as its offsets; index
  // 2 is the move line.
  EXPECT_EQ(record.actions[2].code, 0xF6);
  EXPECT_EQ(record.actions[2].kind, 0);
  EXPECT_EQ(record.actions[2].dx, 5);
  EXPECT_EQ(record.actions[2].dy, -3);
  // Index 4 is "release forward-button", so a release is kind 2; index 5 shows the largest delay,
  // 65535, kept exactly.
  EXPECT_EQ(record.actions[4].code, 0xF4);
  EXPECT_EQ(record.actions[4].kind, 2);
  EXPECT_EQ(record.actions[5].delay, 65535);
  const auto text = MacroText(record);
  ASSERT_TRUE(text) << text.error();
  // An exact match shows that MacroText writes lower-case names, the "ms" unit and a trailing
  // newline.
  EXPECT_EQ(*text, kMacro);
}

// Fills all 40 slots, the most a macro holds, with a move at every third index and key actions of
// kind 1 or 2 elsewhere. Comparing encoded bytes catches any field lost on the way through text.
TEST(MacroText, RecordRoundTripsThroughTheText) {
  MacroRecord record;
  record.loop_count = 255;
  for (int i = 0; i < 40; ++i) {
    MacroAction& a = record.actions[static_cast<std::size_t>(i)];
    a.delay = static_cast<std::uint16_t>(i * 1000);
    if (i % 3 == 0) {
      // For i below 40, the offsets -127 + i and 127 - i stay within -127..127.
      a.code = 0xF6, a.kind = 0, a.dx = -127 + i, a.dy = 127 - i;
    } else {
      a.code = static_cast<std::uint8_t>(i * 6), a.kind = static_cast<std::uint8_t>(1 + i % 2);
    }
  }
  record.action_count = 40;
  const auto text = MacroText(record);
  ASSERT_TRUE(text) << text.error();
  const auto script = ParseMacroText(*text);
  ASSERT_TRUE(script) << script.error();
  MacroRecord back;
  ApplyMacroScript(*script, back);
  EXPECT_EQ(EncodeToBytes(back), EncodeToBytes(record));
}

TEST(MacroText, LenientInputReadsAsTheCanonicalForm) {
  // The parser accepts CRLF endings, blank lines, comment lines and trailing comments, extra
  // spaces and tabs, and upper case. A missing loop line means loop 1, a missing delay means 10
  // ms, and aliases print back under their canonical names.
  const auto ok = ParseMacroText("# warm-up\r\n\n  PRESS   A\t# default delay\r\nrelease a 5ms\npress ctrl 1ms\nrelease lctrl 1ms\npress page_up 1ms");
  ASSERT_TRUE(ok) << ok.error();
  MacroRecord record;
  ApplyMacroScript(*ok, record);
  EXPECT_EQ(MacroText(record).value(),
            "loop 1\npress a 10ms\nrelease a 5ms\npress left-ctrl 1ms\nrelease left-ctrl 1ms\npress page-up 1ms\n");
}

// Only kinds with a text form can be printed; the error counts actions from 1, so index 1 is
// reported as "action 2".
TEST(MacroText, AnActionWithoutATextFormIsRefused) {
  MacroRecord record;
  record.action_count = 2;
  record.actions[0] = {.code = 4, .kind = 1};
  record.actions[1] = {.code = 4, .kind = 7};
  EXPECT_EQ(MacroText(record).error(), "action 2 (kind 7, code 4) has no text form");
}

TEST(MacroText, ParseErrorsNameTheLine) {
  std::string full = "loop 1\n";
  for (int i = 0; i < 41; ++i) full += "press a 10ms\n";
  struct Case {
    std::string text;
    std::string error;
  };
  // Errors start with the line number, counted from 1. An empty expected error marks input that
  // must parse, such as "press a" with its delay left out. Delays must be 0..65535 and carry "ms",
  // moves must lie in -127..127, and the loop count must be 1..255, given once and before any
  // action.
  const Case cases[] = {
      {"press a 10ms\nhop a 10ms", "line 2: \"hop\" is not an action (press, release, move or loop)"},
      {"press banana 10ms", "line 1: unknown key \"banana\" (`mwctl keys` lists the names)"},
      {"press 0xf6 10ms", "line 1: 0xf6 marks a mouse move; write it as: move DX DY 10ms"},
      {"press a", ""},
      {"press", "line 1: write a key action as: press KEY 10ms"},
      {"release a b 10ms", "line 1: write a key action as: release KEY 10ms"},
      {"press a 10", "line 1: the delay \"10\" needs its unit, as in 10ms"},
      {"press a 65536ms", "line 1: the delay 65536 is outside 0..65535"},
      {"press a -1ms", "line 1: the delay -1 is outside 0..65535"},
      {"press a tenms", "line 1: the delay \"ten\" is not a whole number"},
      {"move 5 10ms", "line 1: the move \"10ms\" is not a whole number"},
      {"move 128 0 10ms", "line 1: the move 128 is outside -127..127"},
      {"move 0 -128", "line 1: the move -128 is outside -127..127"},
      {"move 1 2 3 4", "line 1: write a mouse move as: move DX DY 10ms"},
      {"loop 0", "line 1: the loop count 0 is outside 1..255"},
      {"loop", "line 1: write the loop count as: loop N"},
      {"loop 2\n\nloop 3", "line 3: the loop count is given twice"},
      {"press a\nloop 2", "line 2: the loop count goes before the first action"},
      {full, "line 42: a macro holds at most 40 actions"},
  };
  for (const Case& c : cases) {
    const auto script = ParseMacroText(c.text);
    // Cases with an empty expected error only require the parse to succeed.
    if (c.error.empty()) {
      EXPECT_TRUE(script) << c.text;
    } else {
      ASSERT_FALSE(script) << c.text;
      EXPECT_EQ(script.error(), c.error);
    }
  }
}

// Applying the steps sets bullet_count and the counted rows but leaves later rows alone, so
// steps[5].dx stays 99. GunText prints only the counted rows, and it drops the "ms" unit that the
// parser accepts.
TEST(GunText, RoundTripsAndKeepsTheRowsBehindTheCount) {
  GunRecord gun;
  gun.steps[5].dx = 99;  // behind the count: kept, as the editor keeps it
  const auto steps = ParseGunText("0 5 10\n-127 127 1270ms\n\n# last\n3 -2 45\n");
  ASSERT_TRUE(steps) << steps.error();
  ApplyGunSteps(*steps, gun);
  EXPECT_EQ(gun.bullet_count, 3);
  EXPECT_EQ(gun.steps[1].dx, -127);
  EXPECT_EQ(gun.steps[1].interval, 1270);
  EXPECT_EQ(gun.steps[5].dx, 99);
  EXPECT_EQ(GunText(gun), "0 5 10\n-127 127 1270\n3 -2 45\n");
}

TEST(GunText, ParseErrorsNameTheLine) {
  std::string full;
  for (int i = 0; i < 31; ++i) full += "1 1 10\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "a pattern needs at least one bullet (a line DX DY INTERVAL)"},
      {"# only a comment\n", "a pattern needs at least one bullet (a line DX DY INTERVAL)"},
      {"1 2", "line 1: write a bullet as: DX DY INTERVAL"},
      {"1 2 10\n1 x 10", "line 2: the movement \"x\" is not a whole number"},
      {"128 0 10", "line 1: the movement 128 is outside -127..127"},
      {"0 0 9", "line 1: the delay 9 is outside 10..1270"},
      {"0 0 1271ms", "line 1: the delay 1271 is outside 10..1270"},
      {full, "line 31: a pattern holds at most 30 bullets"},
  };
  for (const Case& c : cases) {
    const auto steps = ParseGunText(c.text);
    ASSERT_FALSE(steps) << c.text;
    EXPECT_EQ(steps.error(), c.error);
  }
}

}  // namespace
}  // namespace mw
