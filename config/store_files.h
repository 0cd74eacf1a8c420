#pragma once
// Whole-file reads and crash-safe whole-file writes for the store and exchange files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "config/result.h"

namespace mw {

// The store's database in the store folder.
inline constexpr const char kStoreDatabaseFile[] = "mousewright.db";

// Test seam: called after the temporary file is complete and synced, right before it
// replaces the target. Returning false abandons the save there, as a crash would.
using BeforeReplaceHook = std::function<bool()>;

// Writes the file completely or not at all: a temporary file in the same folder is written,
// fsynced, given the old file's permissions (always with read and write for the owner, so a
// saved file can be read back), renamed over the target, and the folder is fsynced so the
// new name survives a power loss. On failure the old file is untouched.
// Several files saved together sync their folder once, after the last (`sync_folder` false for
// the others, then SyncFolder).
Status WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           const BeforeReplaceHook& before_replace = {}, bool sync_folder = true);
Status SyncFolder(const std::filesystem::path& dir);

// A file the user named for an export, written as WriteFileAtomically writes: it may replace a
// regular file only (never a device, a FIFO, a folder or a symbolic link, which a rename would
// turn into a regular file), and its folder must exist (a mistyped path creates nothing).
Status WriteExportFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Status SyncFile(const std::filesystem::path& path);

// Creates the folder (and its parents) unless it already is a directory.
Status EnsureDirectory(const std::filesystem::path& dir);
// Whether anything is at `path`; false too when it cannot be looked at.
inline bool PathExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Size limits, checked before a byte is read: far above real use, so only a wrong or damaged
// file meets them, and never so large that reading one could exhaust memory.
inline constexpr std::uintmax_t kMiB = 1024 * 1024;
inline constexpr std::uintmax_t kMaxSmallFileBytes = 1 * kMiB;     // Data.bin, Data.ini, .pbin, .mbin, .gbin, settings
inline constexpr std::uintmax_t kMaxProfilesFileBytes = 256 * kMiB;  // profile.bin: over 4500 profiles
inline constexpr std::uintmax_t kMaxLibraryFileBytes = 64 * kMiB;    // macro.bin, gun.bin, .mbins, .gbins
inline constexpr std::uintmax_t kMaxSkinFileBytes = 16 * kMiB;       // res/: layouts, style sheet, languages, pictures

// Only regular files are read: a FIFO, a device or a folder is refused at once (it is opened
// without waiting for a writer), and so is a file larger than `limit`.
struct FileContent {
  bool exists = false;  // false for a missing file
  std::vector<std::uint8_t> bytes;
};
Result<FileContent> ReadWholeFile(const std::filesystem::path& path, std::uintmax_t limit = kMaxSmallFileBytes);

// Reads a file into memory chosen once its size is known: `room(size)` returns where the
// leading bytes go (at most `size` of them). Gives the file size, or nullopt for a missing file.
using RoomForFile = std::function<std::span<std::uint8_t>(std::uintmax_t size)>;
Result<std::optional<std::uintmax_t>> ReadFileInto(const std::filesystem::path& path, std::uintmax_t limit,
                                                   const RoomForFile& room);

// Removes temporary files that an interrupted save of `path` left behind. Only safe while no
// save of `path` is in progress: a temporary of a save in progress looks the same.
void RemoveStaleTemporaries(const std::filesystem::path& path);

}  // namespace mw
