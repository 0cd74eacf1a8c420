#pragma once
// Fixed 50-unit UTF-16 text fields of the records, and the text helpers around them.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/result.h"

namespace mw {

inline constexpr std::size_t kTextUnits = 50;
inline constexpr std::size_t kMaxTextChars = kTextUnits - 1;
using TextField = std::array<char16_t, kTextUnits>;

// The text up to its NUL; a field without a NUL yields its first 49 units, never more.
std::u16string GetText(const TextField& field);

// Bounded copy: at most 49 units plus the NUL; the units behind the NUL keep their bytes.
// Never splits a surrogate pair.
void SetText(TextField& field, std::u16string_view text);

// Shortens text to at most max_units without splitting a surrogate pair.
std::u16string Truncated(std::u16string_view text, std::size_t max_units = kMaxTextChars);

// The one-to-one case folding every name comparison of the program uses.
char16_t FoldCase(char16_t c);
// Case-insensitive equality, as every name lookup of the program uses.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
// The same for ASCII identifiers such as menu commands and function names.
bool EqualsNoCase(std::string_view a, std::string_view b);
// Names as people type them: letter case aside, '_' and '-' alike ("Left_Click" is
// "left-click").
constexpr char FoldNameChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c == '_' ? '-' : c; }
constexpr bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldNameChar(a[i]) != FoldNameChar(b[i])) return false;
  return true;
}
// The candidate a mistyped word most likely meant (at most two edits away, and fewer than a third
// of its letters; letter case and '_' against '-' aside), for "did you mean". None when nothing
// is that close or two candidates are equally close.
std::optional<std::string> Closest(std::string_view word, const std::vector<std::string>& candidates);
// " (did you mean X?)" for the closest candidate, or nothing.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates);

// A word quoted as xargs and a POSIX shell read it back: bare when it holds only safe
// characters, else in single quotes, or as $'...' (shell only) when it holds control
// characters. Every line of `get` thus goes back into `set` (`mwctl get | xargs -L1 mwctl set`),
// and a configuration file's line reads back word for word through SplitWords. A word that
// begins with '#' is quoted (it would begin a comment); colours are written bare ("#ff0000") as
// values after a field's name, where neither xargs nor SplitWords takes them for one.
std::string QuotedWord(std::string_view word);
// The words of a line as the shell splits them: blanks separate; '...' is literal, "..." takes
// \\, \" and \$; $'...' takes \n, \t, \r, \\, \' and \xNN; quotes join to the text around them.
// A line whose first word begins with '#' is a comment. An open quote is an error.
Result<std::vector<std::string>> SplitWords(std::string_view line);

// Keeps only digits and '-' of a numeric field's text. Nullopt when nothing had to be
// removed; otherwise the text the field must be set to (with the caret at its end).
std::optional<std::string> FilterNumericText(std::string_view text);

// The leading decimal integer of a field's text: optional blanks and sign, then digits
// ("12a" is 12, "-4" is -4, none is 0); saturates instead of overflowing.
int LeadingInteger(std::string_view text);

// A language text with its blanks filled in: %1 is the first argument, up to %9; "%%" is a
// percent sign. A blank without an argument stays as it is, so a faulty text still shows.
std::string FillIn(std::string_view text, std::initializer_list<std::string_view> args);
std::string FillIn(std::string_view text, std::span<const std::string> args);

// A JSON string literal of the text: quotes, backslashes and control characters escaped.
std::string JsonString(std::string_view text);

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace mw
