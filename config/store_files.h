#pragma once
// Whole-file reads and crash-safe whole-file writes for the store and exchange files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "config/result.h"

namespace mw {

// Test seam: called after the temporary file is complete and synced, right before it
// replaces the target. Returning false abandons the save there, as a crash would.
using BeforeReplaceHook = std::function<bool()>;

// Writes the file completely or not at all: a temporary file in the same folder is written,
// fsynced, given the old file's permissions, renamed over the target, and the folder is
// fsynced so the new name survives a power loss. On failure the old file is untouched.
Status WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           const BeforeReplaceHook& before_replace = {});

// Creates the folder (and its parents) unless it already is a directory.
Status EnsureDirectory(const std::filesystem::path& dir);

// The whole content of a file; `exists` is false for a missing file, an error when unreadable.
struct FileContent {
  bool exists = false;
  std::vector<std::uint8_t> bytes;
};
Result<FileContent> ReadWholeFile(const std::filesystem::path& path);

// Reads a file into memory chosen once its size is known: `room(size)` returns where the
// leading bytes go (at most `size` of them). Gives the file size, or nullopt for a missing file.
using RoomForFile = std::function<std::span<std::uint8_t>(std::uintmax_t size)>;
Result<std::optional<std::uintmax_t>> ReadFileInto(const std::filesystem::path& path, const RoomForFile& room);

// Removes temporary files that an interrupted save of `path` left behind.
void RemoveStaleTemporaries(const std::filesystem::path& path);

}  // namespace mw
