/*
 * Reads and rewrites single name=value settings in a small text file. ReadSetting and WriteSetting
 * both load the whole file with ReadWholeFile, treat anything over 64 KiB as not a settings file,
 * and split it with ForEachLine, which passes each line with its trimmed name and value to a
 * callback. Writing rebuilds the text from every line whose name differs, appends the new pair,
 * makes the folder and then writes the file atomically.
 */
#include "platform/qt/user_settings.h"

#include <cstdlib>

#include "config/store_files.h"

namespace mw::qt {
namespace {

constexpr std::size_t kSettingsLimit = 64 * 1024;

// Stripping '\r' as well lets files with CRLF endings match names; an all-blank input gives an
// empty view, e.g. " a b\r" keeps positions 1..3, "a b".
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Calls `line(text, name, value)` for each line; name is empty for lines without '='.
template <class Fn>
void ForEachLine(std::string_view text, Fn line) {
  std::size_t start = 0;
  while (start < text.size()) {
    // A final line without '\n' runs to the end of the text; a trailing '\n' yields no extra empty
    // line, because the loop stops once start reaches the size.
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view whole = text.substr(start, end - start);
    // Split at the first '=' only, so "a=b=c" gives name "a" and value "b=c".
    const auto eq = whole.find('=');
    if (eq == std::string_view::npos)
      line(whole, std::string_view{}, std::string_view{});
    else
      line(whole, Trim(whole.substr(0, eq)), Trim(whole.substr(eq + 1)));
    start = end + 1;
  }
}

}  // namespace

std::filesystem::path UserSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base;
  // A relative XDG_CONFIG_HOME is ignored; with HOME unset too the base becomes the relative path
  // ".config".
  if (xdg && std::filesystem::path(xdg).is_absolute())
    base = xdg;
  else
    base = std::filesystem::path(home ? home : "") / ".config";
  return base / "mousewright" / "settings.conf";
}

std::string ReadSetting(const std::filesystem::path& file, std::string_view name) {
  Result<FileContent> read = ReadWholeFile(file);
  // A missing or oversized file reads the same as an unset name.
  if (!read || !read->exists || read->bytes.size() > kSettingsLimit) return {};
  const std::string text(read->bytes.begin(), read->bytes.end());
  std::string found;
  ForEachLine(text, [&](std::string_view, std::string_view n, std::string_view v) {
    // Each match overwrites the last, so the last duplicate wins.
    if (n == name) found = v;
  });
  return found;
}

Status WriteSetting(const std::filesystem::path& file, std::string_view name, std::string_view value) {
  Result<FileContent> read = ReadWholeFile(file);
  if (!read) return Error{read.error()};
  if (read->bytes.size() > kSettingsLimit) return Error{file.string() + " is too large to be a settings file"};
  const std::string text(read->bytes.begin(), read->bytes.end());
  std::string out;
  ForEachLine(text, [&](std::string_view line, std::string_view n, std::string_view) {
    // Every old copy of the name is dropped and each kept line is re-ended with '\n', so the new
    // pair always lands on the last line.
    if (n != name) out.append(line).append("\n");
  });
  // An empty value leaves only the removal.
  if (!value.empty()) out.append(name).append("=").append(value).append("\n");
  if (Status made = EnsureDirectory(file.parent_path()); !made) return made;
  return WriteFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
}

}  // namespace mw::qt
