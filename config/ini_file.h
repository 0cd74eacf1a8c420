#pragma once
// Reader for INI files such as Data.ini: sections and keys match case-insensitively,
// the first occurrence wins, values are trimmed and at most 4095 characters long.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mw {

class IniFile {
 public:
  IniFile() = default;
  static IniFile FromText(std::string_view text);
  // A missing or unreadable file, or one that is not a regular file within 1 MiB, reads as
  // empty: every lookup gives its default.
  static IniFile Load(const std::filesystem::path& path);

  std::string GetString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // A decimal integer; the fallback when the key is absent or its value is not a number.
  int GetInt(std::string_view section, std::string_view key, int fallback) const;

 private:
  std::map<std::string, std::string> values_;  // "section\nkey" in lower case -> value
};

}  // namespace mw
