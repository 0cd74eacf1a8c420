/*
 * Checks the fixed-size UTF-16 text fields. SetText writes at most 49 units plus a NUL, leaves the
 * units after the NUL alone, and never cuts a surrogate pair in half. GetText stops at the NUL or
 * after 49 units. It also checks name comparison without letter case, the numeric input filter and
 * UTF-8 conversion both ways.
 */
#include "config/text.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

TEST(Text, SetTextIsBoundedAndKeepsTheTail) {
  TextField field;
  field.fill(u'x');
  SetText(field, u"abc");
  EXPECT_EQ(GetText(field), u"abc");
  EXPECT_EQ(field[3], u'\0');
  EXPECT_EQ(field[4], u'x');  // units behind the NUL keep their bytes

  SetText(field, std::u16string(60, u'n'));
  // Sixty units are cut to 49, so the NUL still fits at unit 49.
  EXPECT_EQ(GetText(field), std::u16string(49, u'n'));
  EXPECT_EQ(field[49], u'\0');
}

TEST(Text, FieldWithoutNulReadsAtMost49Units) {
  TextField field;
  field.fill(u'z');
  EXPECT_EQ(GetText(field).size(), 49u);
}

TEST(Text, TruncationNeverSplitsASurrogatePair) {
  std::u16string text(48, u'a');
  text += u"\U0001F5B1";  // a pair at units 48..49
  TextField field{};
  SetText(field, text);
  EXPECT_EQ(GetText(field), std::u16string(48, u'a'));
}

TEST(Text, NamesCompareWithoutLetterCase) {
  EXPECT_TRUE(EqualsNoCase(u"Profile1", u"PROFILE1"));
  EXPECT_TRUE(EqualsNoCase(u"Überweg", u"überWEG"));
  EXPECT_TRUE(EqualsNoCase(u"ПРОФИЛЬ", u"профиль"));
  EXPECT_FALSE(EqualsNoCase(u"Profile1", u"Profile2"));
  EXPECT_FALSE(EqualsNoCase(u"Prof", u"Profile"));
}

TEST(Text, NumericFilterKeepsDigitsAndMinus) {
  EXPECT_EQ(FilterNumericText("1a2-b"), "12-");
  EXPECT_EQ(FilterNumericText("ab"), "");
  // nullopt means nothing was removed, whereas an empty string means everything was.
  EXPECT_EQ(FilterNumericText("-120"), std::nullopt);  // nothing removed: the field stays as typed
}

TEST(Text, Utf8RoundTrip) {
  const std::u16string text = u"Grüße 🖱 €";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(u"abc"), "abc");
  // An invalid byte becomes U+FFFD, and decoding goes on with the next byte.
  EXPECT_EQ(FromUtf8("\xFF" "a"), u"\uFFFD" u"a");
}

}  // namespace
}  // namespace mw
