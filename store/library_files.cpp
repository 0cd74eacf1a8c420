/*
 * Moves single library items, whole library folders and profiles in and out of files that hold the
 * same fixed-size records as the store. The readers require an exact size (one record) or a whole
 * number of records, clamp counts and clear reserved_flag before anything reaches the store.
 * ImportItem and ImportFolder then add the records inside one ConfigStore::Commit, picking unique
 * names against the library as it is inside that transaction. The writers encode records and pass
 * them to WriteExportFile. The templates are instantiated for macros and guns only.
 */
#include "store/library_files.h"
#include "store/config_store.h"

#include <algorithm>

#include "config/store_files.h"
#include "store/library_names.h"

namespace mw {
namespace fs = std::filesystem;
namespace {

template <class Rec>
constexpr const char* kKind = std::is_same_v<Rec, MacroRecord> ? "macro" : "gun";

Result<std::vector<std::uint8_t>> ReadExisting(const fs::path& path, std::uintmax_t limit) {
  auto read = ReadWholeFile(path, limit);
  if (!read) return Error{read.error()};
  // Unlike the old store files, a missing file here is an error, because the user named it.
  if (!read->exists) return Error{path.string() + " does not exist"};
  return std::move(read->bytes);
}

template <class Rec>
Rec DecodeAt(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  // The caller must make sure that (index + 1) * kSize bytes exist.
  return Decode<Rec>(std::span<const std::uint8_t, Rec::kSize>(bytes.data() + index * Rec::kSize, Rec::kSize));
}

template <class Rec>
bool FolderExists(const std::vector<Rec>& library, std::u16string_view name) {
  return NameInList(library, name);
}
template <class Rec>
bool FolderExists(const RecordList<Rec>& library, std::u16string_view name) {
  return FolderExists(library.records(), name);
}

}  // namespace

// With "Fire" and "Fire_1" taken, this gives "Fire_2". The base is cut short enough to leave room
// for the suffix, so candidates stay within kMaxTextChars. The loop ends only when `taken` rejects
// a candidate.
std::u16string UniqueName(std::u16string_view base, const std::function<bool(std::u16string_view)>& taken) {
  const std::u16string whole = Truncated(base);
  if (!taken(whole)) return whole;
  for (int k = 1;; ++k) {
    std::u16string suffix(1, u'_');
    suffix += FromUtf8(std::to_string(k));
    const std::u16string candidate = Truncated(base, kMaxTextChars - suffix.size()) + suffix;
    if (!taken(candidate)) return candidate;
  }
}

// Only the stem is used: "dir/Burst.mac" gives "Burst".
std::u16string BaseNameOf(const fs::path& path) { return FromUtf8(path.stem().string()); }

template <>
RecordList<MacroRecord>& LibraryOf<MacroRecord>(ConfigStore& store) { return store.macros; }
template <>
RecordList<GunRecord>& LibraryOf<GunRecord>(ConfigStore& store) { return store.guns; }
template <>
unsigned FileBitOf<MacroRecord>() { return kMacrosFileBit; }
template <>
unsigned FileBitOf<GunRecord>() { return kGunsFileBit; }

template <class Rec>
Result<Rec> ReadItemFile(const fs::path& path) {
  auto bytes = ReadExisting(path, kMaxSmallFileBytes);
  if (!bytes) return Error{bytes.error()};
  if (bytes->size() != Rec::kSize)
    return Error{path.string() + " is not a " + kKind<Rec> + " file: it has " + std::to_string(bytes->size()) +
                 " bytes instead of " + std::to_string(Rec::kSize)};
  Rec record = DecodeAt<Rec>(*bytes, 0);
  // A folder entry is refused here because ImportItem makes folder entries itself; reserved_flag
  // is cleared so no imported item carries it.
  if (record.is_folder != 0) return Error{path.string() + " holds a folder entry, not a " + kKind<Rec>};
  ClampCounts(record);
  record.reserved_flag = 0;
  return record;
}

template <class Rec>
Result<std::vector<Rec>> ReadFolderFile(const fs::path& path) {
  auto bytes = ReadExisting(path, kMaxLibraryFileBytes);
  if (!bytes) return Error{bytes.error()};
  // Unlike the old store files, a partial tail is refused rather than dropped.
  if (bytes->empty() || bytes->size() % Rec::kSize != 0)
    return Error{path.string() + " is not a " + kKind<Rec> + " folder file: its " + std::to_string(bytes->size()) +
                 " bytes are not whole records of " + std::to_string(Rec::kSize)};
  std::vector<Rec> records;
  for (std::size_t i = 0; i < bytes->size() / Rec::kSize; ++i) {
    records.push_back(DecodeAt<Rec>(*bytes, i));
    ClampCounts(records.back());
    records.back().reserved_flag = 0;
  }
  // At least one folder entry is required; ImportFolder takes the first one's folder text as the
  // folder's name.
  if (std::none_of(records.begin(), records.end(), [](const Rec& r) { return r.is_folder == 1; }))
    return Error{path.string() + " has no folder entry"};
  return records;
}

template <class Rec>
Status WriteItemFile(const fs::path& path, const Rec& record) {
  return WriteExportFile(path, EncodeToBytes(record));
}

template <class Rec>
Status WriteFolderFile(const fs::path& path, const std::vector<Rec>& library, std::u16string_view folder) {
  std::vector<std::uint8_t> bytes;
  for (const Rec& r : library) {
    // Folder names match without regard to case. Folder entries carry their name in `folder` too,
    // so the file holds the entry along with its items, in library order.
    if (!EqualsNoCase(GetText(r.folder), folder)) continue;
    const auto one = EncodeToBytes(r);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  // Nothing is written when no record belongs to the folder.
  if (bytes.empty()) return Error{"there is no folder " + ToUtf8(folder)};
  return WriteExportFile(path, bytes);
}

template <class Rec>
Result<int> ImportItem(ConfigStore& store, const fs::path& path, std::optional<std::u16string> folder) {
  auto read = ReadItemFile<Rec>(path);
  if (!read) return Error{read.error()};
  const Rec record = *read;
  // The change returns void, so a refusal is kept here. When it is refused, the change returns
  // before touching the library and the commit has nothing to write; the refusal is checked after
  // the commit.
  Status refused;
  int position = -1;
  // Names are made unique under the store lock, on the library as it is on disk now.
  Status saved = store.Commit(FileBitOf<Rec>(), [&](ConfigStore& s) {
    RecordList<Rec>& library = LibraryOf<Rec>(s);
    Rec item = record;
    std::vector<Rec> added;
    if (folder) {
      if (!FolderExists(library, *folder)) return void(refused = Error{"there is no folder " + ToUtf8(*folder)});
      SetText(item.folder, *folder);
      // An item imported into a named folder takes the file's base name, made unique within that
      // folder; the name stored in the record is ignored.
      SetText(item.name, UniqueName(BaseNameOf(path), [&](std::u16string_view n) {
                return PairInList(library, *folder, n);
              }));
    } else {
      // With no folder given, the item keeps the folder it was exported from, and a new folder
      // entry is made for it. If "Rapid" already exists, the folder becomes "Rapid_1" and the
      // entry goes in just before the item.
      const std::u16string name = UniqueName(GetText(item.folder), [&](std::u16string_view n) {
        return FolderExists(library, n);
      });
      Rec entry{};
      entry.is_folder = 1;
      SetText(entry.folder, name);
      added.push_back(entry);
      SetText(item.folder, name);
    }
    added.push_back(item);
    library.insert(library.end(), added.begin(), added.end());
    // The item is appended last, after any new folder entry, so its position is the library's last
    // index in the transaction.
    position = static_cast<int>(library.size()) - 1;
  });
  if (!saved) return Error{saved.error()};
  if (!refused) return Error{refused.error()};
  return position;
}

template <class Rec>
Result<std::u16string> ImportFolder(ConfigStore& store, const fs::path& path) {
  auto read = ReadFolderFile<Rec>(path);
  if (!read) return Error{read.error()};
  const std::vector<Rec> records = std::move(*read);
  std::u16string folder;
  Status saved = store.Commit(FileBitOf<Rec>(), [&](ConfigStore& s) {
    RecordList<Rec>& library = LibraryOf<Rec>(s);
    // The folder's own name, as the file holds it; the file's name only when that is empty.
    const auto entry = std::find_if(records.begin(), records.end(), [](const Rec& r) { return r.is_folder == 1; });
    const std::u16string own = entry == records.end() ? std::u16string() : GetText(entry->folder);
    // The name is unique among the folders as stored when the commit runs, not as they were when
    // the file was read.
    folder = UniqueName(own.empty() ? BaseNameOf(path) : own, [&](std::u16string_view n) { return FolderExists(library, n); });
    for (Rec r : records) {
      // Every record, the folder entry included, is moved into the chosen name, so records whose
      // folder text differed in the file all join this folder.
      SetText(r.folder, folder);
      library.push_back(r);
    }
  });
  if (!saved) return Error{saved.error()};
  return folder;
}

Result<ProfileRecord> ReadProfileFile(const fs::path& path) {
  auto bytes = ReadExisting(path, kMaxSmallFileBytes);
  if (!bytes) return Error{bytes.error()};
  if (bytes->size() != ProfileRecord::kSize)
    return Error{path.string() + " is not a profile file: it has " + std::to_string(bytes->size()) +
                 " bytes instead of " + std::to_string(ProfileRecord::kSize)};
  ProfileRecord profile = DecodeAt<ProfileRecord>(*bytes, 0);
  ClampCounts(profile);
  return profile;
}

Status WriteProfileFile(const fs::path& path, const ProfileRecord& profile) {
  return WriteExportFile(path, EncodeToBytes(profile));
}

// These explicit instantiations let the template definitions stay in this file for both library
// types.
#define MW_LIBRARY(Rec)                                                                              \
  template Result<Rec> ReadItemFile<Rec>(const fs::path&);                                           \
  template Result<std::vector<Rec>> ReadFolderFile<Rec>(const fs::path&);                            \
  template Status WriteItemFile<Rec>(const fs::path&, const Rec&);                                   \
  template Status WriteFolderFile<Rec>(const fs::path&, const std::vector<Rec>&, std::u16string_view); \
  template Result<int> ImportItem<Rec>(ConfigStore&, const fs::path&, std::optional<std::u16string>); \
  template Result<std::u16string> ImportFolder<Rec>(ConfigStore&, const fs::path&);
MW_LIBRARY(MacroRecord)
MW_LIBRARY(GunRecord)
#undef MW_LIBRARY

}  // namespace mw
