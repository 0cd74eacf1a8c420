/*
 * Parses INI text line by line into one map, keyed by the trimmed, lower-cased section and key
 * joined by a newline. Every lookup builds that same key, which is what makes sections and keys
 * match case-insensitively. Load reads the file within the small-file limit and hands its bytes to
 * FromText. GetString and GetInt are thin layers over Find.
 */
#include "config/ini_file.h"

#include "config/store_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace mw {
namespace {

constexpr std::size_t kMaxValueChars = 4095;

std::string_view Trim(std::string_view s) {
  const auto not_space = [](char c) { return !std::isspace(static_cast<unsigned char>(c)); };
  const auto first = std::find_if(s.begin(), s.end(), not_space);
  const auto last = std::find_if(s.rbegin(), s.rend(), not_space).base();
  // For an all-space string, first meets last, and returning an empty view then avoids
  // dereferencing an end iterator.
  return first < last ? std::string_view(&*first, static_cast<std::size_t>(last - first)) : std::string_view{};
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A newline cannot occur inside a section or key, because the text is split on newlines, so two
// different pairs never join to the same key.
std::string MapKey(std::string_view section, std::string_view key) { return Lower(Trim(section)) + '\n' + Lower(Trim(key)); }

}  // namespace

IniFile IniFile::FromText(std::string_view text) {
  IniFile ini;
  std::string section;
  std::istringstream lines{std::string(text)};
  // A carriage return left by CRLF line endings is removed by the Trim below, because isspace
  // matches it.
  for (std::string raw; std::getline(lines, raw);) {
    std::string_view line = Trim(raw);
    // The rest is trimmed again in case spaces follow the mark.
    if (line.starts_with("\xEF\xBB\xBF")) line = Trim(line.substr(3));  // UTF-8 byte-order mark
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      // Without a closing bracket, the rest of the line names the section. Its surrounding spaces
      // are removed later by MapKey, so "[ Default ]" matches "default".
      section = std::string(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    // One matching pair of quotes is removed, so 'abc' becomes abc. A lone quote or mismatched
    // quotes stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // emplace leaves an existing entry in place, which is why the first occurrence of a key wins.
    // The value is cut to 4095 characters after unquoting.
    ini.values_.emplace(MapKey(section, line.substr(0, eq)), std::string(value.substr(0, kMaxValueChars)));
  }
  return ini;
}

IniFile IniFile::Load(const std::filesystem::path& path) {
  // Only a regular file within the small-file limit: a FIFO or a huge file reads as empty.
  auto read = ReadWholeFile(path, kMaxSmallFileBytes);
  if (!read || !read->exists) return {};
  return FromText(std::string_view(reinterpret_cast<const char*>(read->bytes.data()), read->bytes.size()));
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  const auto it = values_.find(MapKey(section, key));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view fallback) const {
  return Find(section, key).value_or(std::string(fallback));
}

int IniFile::GetInt(std::string_view section, std::string_view key, int fallback) const {
  const auto value = Find(section, key);
  if (!value) return fallback;
  const std::string_view text = Trim(*value);
  const char* begin = text.data();
  // from_chars rejects a leading plus sign, so one is skipped here. Trailing text is ignored, so
  // "12px" gives 12, while an out-of-range number gives the fallback.
  if (!text.empty() && text.front() == '+') ++begin;
  int parsed = 0;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), parsed);
  if (ec != std::errc{} || end == begin) return fallback;
  return parsed;
}

}  // namespace mw
