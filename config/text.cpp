/*
 * Reads and writes NUL-terminated UTF-16 text fields, truncating without splitting a surrogate
 * pair, and converts between UTF-16 and UTF-8, turning malformed input into U+FFFD. Names compare
 * without case through FoldCase or ASCII folding, and Closest uses a restricted edit distance to
 * offer a single near name for a typo. QuotedWord and SplitWords form a pair: a word quoted by the
 * first splits back into itself with the second. FillIn, JsonString and LeadingInteger build and
 * parse message and number text.
 */
#include "config/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace mw {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

// Simple one-to-one case folding for the scripts names are usually written in.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  // Code points excluded here come back unchanged. Example: 0x100 is even, hence upper, and gives
  // 0x101; in the shifted runs 0x139 is odd, hence upper, and gives 0x13A.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178) {
    // Latin Extended-A pairs upper/lower on even/odd code points, with a shift after 0x138.
    const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool upper = shifted ? (c % 2 == 1) : (c % 2 == 0);
    return upper ? static_cast<char16_t>(c + 1) : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);  // Greek
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 32);  // full-width Latin
  return c;
}

std::u16string GetText(const TextField& field) {
  // At most kMaxTextChars units are scanned; a field with no NUL among them gives all of them.
  const auto end = std::find(field.begin(), field.begin() + kMaxTextChars, u'\0');
  return std::u16string(field.begin(), end);
}

std::u16string Truncated(std::u16string_view text, std::size_t max_units) {
  text = text.substr(0, std::min(text.find(u'\0'), text.size()));
  if (text.size() <= max_units) return std::u16string(text);
  std::size_t n = max_units;
  // A cut right after a high surrogate would split a pair, so one unit more is dropped: with
  // max_units 3, "ab" plus one pair (four units) gives "ab".
  if (n > 0 && IsHighSurrogate(text[n - 1])) --n;
  return std::u16string(text.substr(0, n));
}

void SetText(TextField& field, std::u16string_view text) {
  const std::u16string bounded = Truncated(text);
  std::copy(bounded.begin(), bounded.end(), field.begin());
  // Units after the terminator keep their old values; GetText stops at the terminator.
  field[bounded.size()] = u'\0';
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

std::optional<std::string> FilterNumericText(std::string_view text) {
  std::string kept;
  for (char c : text)
    if ((c >= '0' && c <= '9') || c == '-') kept += c;
  // nullopt means nothing had to be dropped; otherwise the kept text, so "12a3" gives "123" and
  // "abc" gives an empty string.
  if (kept.size() == text.size()) return std::nullopt;
  return kept;
}

int LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative || (i < text.size() && text[i] == '+')) ++i;
  long long value = 0;
  // Capping at 2^31 keeps the sum from overflowing: "  -42px" gives -42, "99999999999" gives
  // 2147483647, "-99999999999" gives -2147483648, and text without digits gives 0.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 31);
  value = negative ? -value : value;
  return static_cast<int>(std::clamp<long long>(value, -(1LL << 31), (1LL << 31) - 1));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

namespace {

// Edits (insert, delete, replace, swap two neighbours) between two names, folded as SameName.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  const auto fold = FoldNameChar;
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Adjacent swaps count as one edit, so "clor" against "colr" is 1, not 2.
      if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> Closest(std::string_view word, const std::vector<std::string>& candidates) {
  // best is an exclusive bound: names under six characters allow one edit, names of six or more
  // allow two.
  std::size_t best = std::min<std::size_t>(2, std::max<std::size_t>(1, word.size() / 3)) + 1;
  std::optional<std::string> found;
  bool tie = false;
  for (const std::string& c : candidates) {
    // Lengths further apart than the edits allowed cannot be that close.
    if (word.size() > 64 || c.size() > 64 || (word.size() > c.size() ? word.size() - c.size() : c.size() - word.size()) >= best)
      continue;
    const std::size_t d = EditDistance(word, c);
    // A second, different candidate at the best distance makes the choice ambiguous and nothing is
    // suggested, until a strictly closer one clears the tie.
    if (d < best) best = d, found = c, tie = false;
    else if (d == best && found && *found != c) tie = true;
  }
  if (tie) return std::nullopt;
  return found;
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates) {
  const auto closest = Closest(word, candidates);
  // "colr" with candidates "color" and "size" gives " (did you mean color?)"; no single suggestion
  // gives an empty string.
  return closest ? " (did you mean " + *closest + "?)" : "";
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x1F600, written as four
    // bytes.
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // lone surrogate
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits set the length from one to four; a continuation byte or other
    // invalid lead gives 0.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = 0xFFFD;
    // An invalid lead or a sequence cut off at the end becomes one U+FFFD and consumes a single
    // byte.
    if (len == 0 || i + len > text.size()) {
      len = 1;
    } else {
      cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) {
          cp = 0xFFFD;
          // Only the lead and the good continuations are consumed, so the offending byte is read
          // again as the start of the next character.
          len = k;
          break;
        }
        cp = (cp << 6) | (c & 0x3F);
      }
    }
    i += len;
    // Code points from 0x10000 become a surrogate pair; "é" (C3 A9) gives 0xE9 as a single unit.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp);
    }
  }
  return out;
}

namespace {

template <class Args>
std::string FillInArgs(std::string_view text, const Args& args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // %% gives %, %1 to %9 insert that argument, and anything else is copied, including %N past
    // the last argument and a trailing %: FillIn("%1 of %2 (100%%)", {"3", "8"}) gives "3 of 8
    // (100%)".
    if (text[i] == '%' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '%') {
        out += '%';
        ++i;
        continue;
      }
      const std::size_t n = static_cast<std::size_t>(next - '1');
      if (next >= '1' && next <= '9' && n < std::size(args)) {
        out += *(std::begin(args) + static_cast<std::ptrdiff_t>(n));
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string FillIn(std::string_view text, std::initializer_list<std::string_view> args) { return FillInArgs(text, args); }
std::string FillIn(std::string_view text, std::span<const std::string> args) { return FillInArgs(text, args); }

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", ch);
      out += buffer;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

std::string QuotedWord(std::string_view word) {
  const auto safe = [](unsigned char c) {
    return std::isalnum(c) || c >= 0x80 || std::string_view("-_./:=+,@%#").find(static_cast<char>(c)) != std::string_view::npos;
  };
  // A leading '#' is always quoted because the word may come first on a line, where SplitWords
  // reads '#' as a comment.
  if (!word.empty() && word[0] != '#' && std::all_of(word.begin(), word.end(), safe)) return std::string(word);
  const bool control = std::any_of(word.begin(), word.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  if (!control) {
    std::string out = "'";
    // A ' ends the quote, an escaped ' follows, and the quote reopens: it's becomes 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  // Control bytes need the $'...' form, whose \n, \t, \r and \xNN escapes SplitWords decodes back
  // into the same bytes.
  std::string out = "$'";
  for (unsigned char c : word) {
    if (c == '\\' || c == '\'') out += '\\', out += static_cast<char>(c);
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c == 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

Result<std::vector<std::string>> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i == line.size() || (line[i] == '#' && words.empty())) break;  // "#ff0000" is a colour
    std::string word;
    // Pieces with no blank between join into one word: a'b c'd gives "ab cd".
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      const char c = line[i];
      if (c == '\'') {
        const auto end = line.find('\'', i + 1);
        if (end == std::string_view::npos) return Error{"a ' is not closed"};
        word.append(line.substr(i + 1, end - i - 1)), i = end + 1;
      } else if (c == '"') {
        for (++i;; ++i) {
          if (i >= line.size()) return Error{"a \" is not closed"};
          if (line[i] == '"') break;
          // Inside double quotes a backslash escapes only \, " and $; before anything else it is
          // kept.
          if (line[i] == '\\' && i + 1 < line.size() && std::string_view("\\\"$").find(line[i + 1]) != std::string_view::npos) ++i;
          word += line[i];
        }
        ++i;
      } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '\'') {
        for (i += 2;; ++i) {
          if (i >= line.size()) return Error{"a $' is not closed"};
          if (line[i] == '\'') break;
          if (line[i] != '\\' || i + 1 == line.size()) {
            word += line[i];
            continue;
          }
          const char e = line[++i];
          if (e == 'n') word += '\n';
          else if (e == 't') word += '\t';
          else if (e == 'r') word += '\r';
          else if (e == 'x' && i + 2 < line.size() && hex(line[i + 1]) && hex(line[i + 2]))
            word += static_cast<char>(std::stoi(std::string(line.substr(i + 1, 2)), nullptr, 16)), i += 2;
          else word += e;
        }
        ++i;
      } else if (c == '\\' && i + 1 < line.size()) {
        // Outside quotes a backslash takes the next character literally; a backslash ending the
        // line is kept as is.
        word += line[i + 1], i += 2;
      } else {
        word += c, ++i;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace mw
