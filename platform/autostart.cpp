/*
 * Manages the XDG autostart entry that starts the program at login. The entry's path comes from
 * XDG_CONFIG_HOME when it is absolute, otherwise from HOME/.config. Writing builds the whole entry
 * text, with the program path quoted for the Exec line and the hidden argument added when asked,
 * and replaces the file atomically; turning autostart off deletes the file. Reading scans the
 * file's text for the same two facts.
 */
#include "platform/autostart.h"

#include <cstdlib>
#include <span>
#include <system_error>

#include "config/store_files.h"

namespace mw {
namespace {

constexpr std::string_view kHiddenArgument = "--hidden";
// A file larger than this is not parsed and reads as off.
constexpr std::size_t kEntryLimit = 64 * 1024;

}  // namespace

std::filesystem::path AutostartEntryPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base;
  // A relative XDG_CONFIG_HOME is ignored; with no usable HOME either, the path is empty, and
  // WriteAutostart reports that.
  if (xdg && std::filesystem::path(xdg).is_absolute())
    base = xdg;
  else if (home && *home)
    base = std::filesystem::path(home) / ".config";
  else
    return {};
  return base / "autostart" / (std::string(MW_DESKTOP_ID) + ".desktop");
}

std::string QuoteExecArgument(std::string_view argument) {
  // Reserved characters force quotes; inside them ", `, $ and \ are escaped. A % is always
  // doubled, as the field codes use it.
  const bool quote = argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (const char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

AutostartState ReadAutostart(const std::filesystem::path& entry) {
  Result<FileContent> read = ReadWholeFile(entry);
  if (!read || !read->exists || read->bytes.size() > kEntryLimit) return {};
  const std::string text(read->bytes.begin(), read->bytes.end());
  AutostartState state;
  // The text is matched only after a newline, so a Hidden=true on the very first line is not seen.
  state.enabled = text.find("\nHidden=true") == std::string::npos;  // the desktop's own "off"
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    // When several Exec= lines exist, the last one decides.
    if (line.starts_with("Exec=")) state.hidden = line.find(kHiddenArgument) != std::string_view::npos;
    start = end + 1;
  }
  return state;
}

Status WriteAutostart(const std::filesystem::path& entry, const std::filesystem::path& program, AutostartState state) {
  if (entry.empty()) return Error{"there is no configuration folder for the autostart entry (HOME is not set)"};
  if (!state.enabled) {
    std::error_code ec;
    // std::filesystem::remove reports no error for a file that is already gone, so turning off
    // twice succeeds.
    std::filesystem::remove(entry, ec);
    if (ec) return Error{"the autostart entry " + entry.string() + " could not be removed: " + ec.message()};
    return {};
  }
  std::string exec = QuoteExecArgument(program.string());
  if (state.hidden) exec.append(" ").append(kHiddenArgument);
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Mousewright\n"
      "Comment=Mouse settings at login\n"
      "Exec=" + exec + "\n"
      "Icon=mousewright\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  // The autostart folder may not exist yet, so it is created before the atomic write.
  if (Status made = EnsureDirectory(entry.parent_path()); !made) return made;
  return WriteFileAtomically(entry, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace mw
