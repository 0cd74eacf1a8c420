/*
 * Reads and writes the old store files: Data.bin as one AppState record, and profile.bin,
 * macro.bin and gun.bin as fixed-size records laid end to end. ReadLegacyStore decodes the app
 * state first, then hands each list to ReadList, which keeps the whole records, clamps their
 * counts and adds a warning for a partial tail or a clamp. A file that cannot be read stops the
 * whole read with its error. WriteLegacyStore concatenates each list's encoded records, replaces
 * the four files one by one and syncs the folder once at the end.
 */
#include "store/legacy_store.h"

#include "config/store_files.h"

namespace mw {
namespace fs = std::filesystem;
namespace {

template <class Rec>
Status ReadList(const fs::path& path, std::uintmax_t limit, std::vector<Rec>& list, LegacyStore& out) {
  // An error from ReadWholeFile fails the whole read, but a missing file is no error: the list
  // stays empty and the name is not added to `out.files`.
  auto read = ReadWholeFile(path, limit);
  if (!read) return Error{read.error()};
  if (!read->exists) return {};
  out.files.push_back(path.filename().string());
  const std::vector<std::uint8_t>& bytes = read->bytes;
  // Integer division keeps only whole records: with a kSize of 100 and 250 bytes, count is 2 and
  // the 50-byte tail is reported below.
  const std::size_t count = bytes.size() / Rec::kSize;
  list.reserve(count);
  bool clamped = false;
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back(Decode<Rec>(std::span<const std::uint8_t, Rec::kSize>(bytes.data() + i * Rec::kSize, Rec::kSize)));
    // The flag gathers over every record, so a file gets at most one clamp warning however many
    // records were clamped.
    clamped |= ClampCounts(list.back());
  }
  if (const std::size_t tail = bytes.size() % Rec::kSize; tail != 0)
    out.warnings.push_back(path.string() + " ends in " + std::to_string(tail) + " bytes of an incomplete record; " +
                           std::to_string(count) + " whole records were taken");
  if (clamped) out.warnings.push_back(path.string() + " holds counts beyond their records' room; they were clamped");
  return {};
}

template <class Rec>
std::vector<std::uint8_t> Concatenated(const std::vector<Rec>& list) {
  std::vector<std::uint8_t> bytes(list.size() * Rec::kSize);
  for (std::size_t i = 0; i < list.size(); ++i)
    Encode(list[i], std::span<std::uint8_t, Rec::kSize>(bytes.data() + i * Rec::kSize, Rec::kSize));
  return bytes;
}

}  // namespace

bool HasLegacyStore(const fs::path& dir) {
  for (const char* name : LegacyStore::kFiles) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link or a directory of that name counts
    // as present; a name whose status query fails does not count.
    if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found && !ec) return true;
  }
  return false;
}

Result<LegacyStore> ReadLegacyStore(const fs::path& dir) {
  LegacyStore out;
  auto state = ReadWholeFile(dir / LegacyStore::kAppStateFile);
  if (!state) return Error{state.error()};
  if (state->exists) {
    out.files.push_back(LegacyStore::kAppStateFile);
    // A short Data.bin leaves app_state default-constructed, and a long one decodes only its first
    // kSize bytes; either size also gets the warning below.
    if (state->bytes.size() >= AppState::kSize)
      out.app_state = Decode<AppState>(std::span<const std::uint8_t, AppState::kSize>(state->bytes.data(), AppState::kSize));
    if (state->bytes.size() != AppState::kSize)
      out.warnings.push_back((dir / LegacyStore::kAppStateFile).string() + " has " +
                             std::to_string(state->bytes.size()) + " bytes instead of 8");
  }
  // The lists are read in order, and the first failure returns its error, so no partial
  // LegacyStore reaches a migration.
  if (Status s = ReadList(dir / LegacyStore::kProfilesFile, kMaxProfilesFileBytes, out.profiles, out); !s) return Error{s.error()};
  if (Status s = ReadList(dir / LegacyStore::kMacrosFile, kMaxLibraryFileBytes, out.macros, out); !s) return Error{s.error()};
  if (Status s = ReadList(dir / LegacyStore::kGunsFile, kMaxLibraryFileBytes, out.guns, out); !s) return Error{s.error()};
  return out;
}

Status WriteLegacyStore(const fs::path& dir, const LegacyStore& store) {
  if (Status made = EnsureDirectory(dir); !made) return made;
  // The files are written in this order, each replaced separately: when one fails, the files
  // before it are already new and the ones after it are untouched.
  const std::array<std::pair<const char*, std::vector<std::uint8_t>>, 4> files = {{
      {LegacyStore::kGunsFile, Concatenated(store.guns)},
      {LegacyStore::kMacrosFile, Concatenated(store.macros)},
      {LegacyStore::kProfilesFile, Concatenated(store.profiles)},
      {LegacyStore::kAppStateFile, EncodeToBytes(store.app_state)},
  }};
  for (const auto& [name, bytes] : files)
    if (Status saved = WriteFileAtomically(dir / name, bytes, {}, /*sync_folder=*/false); !saved) return saved;
  return SyncFolder(dir);
}

}  // namespace mw
