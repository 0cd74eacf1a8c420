#pragma once
// What the watchers keep of a window: its title cut to size, its program's file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace mw {

// A title is kept up to this many bytes: enough for any rule, and a window cannot make the
// program hold megabytes at each change.
inline constexpr std::size_t kTitleBytes = 4096;

// Cut at a character's start, so a title cut short stays UTF-8.
inline std::string CutUtf8(std::string text, std::size_t limit = kTitleBytes) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// The executable of process `pid`; empty when it cannot be read (another user's program).
inline std::string ExecutableOf(std::int64_t pid) {
  if (pid <= 0) return {};
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : exe.string();
}

}  // namespace mw
