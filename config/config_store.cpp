/*
 * Keeps the mouse configuration (app state, profiles, macro library, gun library) in memory and
 * saves it as four fixed-record files under a data folder, which other processes may share. Loads
 * record each file's stamp, repair damaged or out-of-range data in memory and mark those files in
 * `repaired_` for the next save. Edits are staged: each is a function applied to memory at once
 * and kept. Commit or SaveStaged later takes the cross-process StoreLock, reloads files another
 * process changed, replays the kept changes and writes the files in library-before-profile order.
 * Removing or syncing a library item renumbers or refreshes the button bindings that point into
 * it.
 */
#include "config/config_store.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "config/functions.h"
#include "config/profile_defaults.h"
#include "config/profiles.h"

namespace mw {
namespace fs = std::filesystem;
namespace {

// Lays the records end to end, record i at byte offset i * Rec::kSize. Only the non-native branch
// of EncodeFile calls it, hence [[maybe_unused]].
template <class Rec>
[[maybe_unused]] std::vector<std::uint8_t> EncodeList(const std::vector<Rec>& list) {
  std::vector<std::uint8_t> bytes(list.size() * Rec::kSize);
  for (std::size_t i = 0; i < list.size(); ++i)
    Encode(list[i], std::span<std::uint8_t, Rec::kSize>(bytes.data() + i * Rec::kSize, Rec::kSize));
  return bytes;
}

template <class Rec>
const Rec* ItemAt(const std::vector<Rec>& list, int position) {
  // A negative position or an empty list yields null quietly; only a position past the end of a
  // non-empty list trips the assert.
  if (position < 0 || list.empty()) return nullptr;
  assert(static_cast<std::size_t>(position) < list.size() && "library position past the end");
  // Release builds skip the assert, so this check still keeps the index inside the list.
  if (static_cast<std::size_t>(position) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(position)];
}

// The position of each name is its bit number in StoreFileBits: index i pairs with bit 1u << i, so
// profile.bin (1) is bit 2 and gun.bin (3) is bit 8.
constexpr std::array<const char*, 4> kFileNames = {ConfigStore::kAppStateFile, ConfigStore::kProfilesFile,
                                                   ConfigStore::kMacrosFile, ConfigStore::kGunsFile};

int FileIndex(const char* file) {
  for (std::size_t i = 0; i < kFileNames.size(); ++i)
    if (std::strcmp(kFileNames[i], file) == 0) return static_cast<int>(i);
  return -1;
}

// Maps a store file name to its bit, for example macro.bin at index 2 gives 4.
unsigned FileBit(const char* file) { return 1u << FileIndex(file); }

template <class Rec>
std::uintmax_t LimitOf() {
  // Profile files have their own size limit; every other record type shares the library limit.
  return std::is_same_v<Rec, ProfileRecord> ? kMaxProfilesFileBytes : kMaxLibraryFileBytes;
}

// The walk shared by macro and gun bindings: `link` selects the binding's index field.
template <class Visit>
bool ForEachLinkedBinding(std::vector<ProfileRecord>& profiles, std::int32_t ButtonBinding::*link, int position,
                          int current, Visit&& visit) {
  // The visitor runs for links in every profile, but only a link in profile `current` makes the
  // result true.
  bool touched = false;
  for (std::size_t k = 0; k < profiles.size(); ++k) {
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      ButtonBinding& b = profiles[k].buttons[s];
      // `link` is a pointer to member, so this reads macro_index or gun_index depending on the
      // caller.
      if (b.*link != position) continue;
      visit(b, s);
      if (static_cast<int>(k) == current) touched = true;
    }
  }
  return touched;
}

// Detaches bindings from list entry `position` and removes the entry. Links to later entries shift
// down by one, so every surviving link still names the same record. For example, removing 2 from a
// list of five sets links at 2 to -1 and turns links at 3 and 4 into 2 and 3, while -1, 0 and 1
// stay as they are.
template <class Rec>
bool RemoveItem(std::vector<Rec>& list, std::vector<ProfileRecord>& profiles, std::int32_t ButtonBinding::*link,
                std::uint8_t function, int position, int current) {
  // An out-of-range position changes neither the list nor any binding.
  if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return false;
  bool touched = false;
  for (std::size_t k = 0; k < profiles.size(); ++k) {
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      ButtonBinding& b = profiles[k].buttons[s];
      if (b.*link == position) {
        // Only a button that plays the item changes function; a stale link is just dropped.
        if (b.function == function) {
          b.function = SlotDefaultFunction(s);
          if (static_cast<int>(k) == current) touched = true;
        }
        // The link is cleared whether or not the button plays the item, so no binding keeps a
        // position that will soon name another record.
        b.*link = -1;
      } else if (b.*link > position) {
        b.*link -= 1;
      }
    }
  }
  // Erased only after the renumbering pass, so the positions compared above are the ones from
  // before the removal.
  list.erase(list.begin() + position);
  return touched;
}

}  // namespace

// Only records the folder and the device. No file is read until Open, LoadAll or LoadFiles.
ConfigStore::ConfigStore(fs::path data_dir, DeviceSettings settings)
    : device(std::move(settings)), data_dir_(std::move(data_dir)) {}

// ---------------------------------------------------------------- store files

std::vector<std::string> ConfigStore::LoadAppState() {
  std::vector<std::string> warnings;
  const fs::path path = FilePath(kAppStateFile);
  // Reset first, so an unreadable or short file leaves the default state in memory.
  app_state = AppState{};
  // Recorded whatever the read finds, so ChangedOnDisk compares later stamps with this one even
  // for a missing file.
  stamps_[0] = StampOf(path);
  auto read = ReadWholeFile(path);
  if (!read) {
    warnings.push_back(read.error() + "; the store is opened read-only");
    unreadable_.push_back(read.error());
  } else if (!read->exists) {
    // A missing file is not an error: the defaults are written at the next save.
    repaired_ |= kAppStateFileBit;
  } else {
    // A longer file still gives its first kSize bytes; a shorter one leaves the defaults.
    if (read->bytes.size() >= AppState::kSize)
      app_state = Decode<AppState>(std::span<const std::uint8_t, AppState::kSize>(read->bytes.data(), AppState::kSize));
    // Any size other than exactly one record is marked for keeping aside and rewriting.
    if (read->bytes.size() != AppState::kSize) {
      warnings.push_back(path.string() + " has " + std::to_string(read->bytes.size()) + " bytes instead of 8; " +
                         "the original is kept as " + path.filename().string() + ".bad");
      keep_aside_.push_back(kAppStateFile);
      repaired_ |= kAppStateFileBit;
    }
  }
  return warnings;
}

template <class Rec>
void ConfigStore::LoadList(const char* file, std::vector<Rec>& list, std::vector<std::string>& warnings) {
  const fs::path path = FilePath(file);
  list.clear();
  // The stamp slot is the file's position in kFileNames.
  stamps_[static_cast<std::size_t>(FileIndex(file))] = StampOf(path);
  std::vector<std::uint8_t> encoded;  // only for hosts whose memory layout differs from the file's
  // The callback receives the file's size and returns a buffer sized to its whole records only.
  // For example, 1000 bytes with 300-byte records gives count 3 and a 900-byte buffer, and the
  // 100-byte tail is reported below.
  auto read = ReadFileInto(path, LimitOf<Rec>(), [&](std::uintmax_t size) {
    const std::size_t count = size / Rec::kSize;
    // When memory layout matches the file, the bytes go straight into the vector's storage, with
    // no decode pass.
    if constexpr (kLayoutIsNative) {
      list.resize(count);
      return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(list.data()), count * Rec::kSize);
    } else {
      encoded.resize(count * Rec::kSize);
      return std::span<std::uint8_t>(encoded);
    }
  });
  if (!read) {
    // Never replaced: it may hold the user's data and only be unreadable for now.
    list.clear();
    warnings.push_back(read.error() + "; the store is opened read-only and nothing is saved until it can be read");
    unreadable_.push_back(read.error());
    return;
  }
  // The outer result is the read error, the inner optional is absent for a missing file, and
  // otherwise it holds the file size.
  if (!read->has_value()) return;  // missing: an empty list
  const std::uintmax_t size = **read;
  if constexpr (!kLayoutIsNative) {
    for (std::size_t i = 0; i < encoded.size() / Rec::kSize; ++i)
      list.push_back(Decode<Rec>(std::span<const std::uint8_t, Rec::kSize>(encoded.data() + i * Rec::kSize, Rec::kSize)));
  }
  bool clamped = false;
  // Every record is clamped. `|=` keeps the loop from stopping at the first record that needed it.
  for (Rec& record : list) clamped |= ClampCounts(record);
  // A partial tail outranks clamped counts, so each file gets at most one warning and one
  // keep-aside entry.
  if (const std::uintmax_t tail = size % Rec::kSize; tail != 0) {
    warnings.push_back(path.string() + " ends in " + std::to_string(tail) + " bytes of an incomplete record; " +
                       std::to_string(list.size()) + " whole records were loaded and the original is kept as " +
                       path.filename().string() + ".bad");
    keep_aside_.push_back(file);
    repaired_ |= FileBit(file);
  } else if (clamped) {
    warnings.push_back(path.string() + " holds counts beyond their records' room; they were clamped and the " +
                       "original is kept as " + path.filename().string() + ".bad");
    keep_aside_.push_back(file);
    repaired_ |= FileBit(file);
  }
}

std::vector<std::string> ConfigStore::LoadAll() {
  std::lock_guard lock(mutex_);
  // Loads only the three list files. The app state, and the current profile number within it, come
  // from Open or LoadAppState.
  std::vector<std::string> warnings = LoadFiles(kProfilesFileBit | kMacrosFileBit | kGunsFileBit);
  // Repairs are written only when no file is unreadable, so a file that merely cannot be read now
  // is never overwritten.
  if (repaired_ != 0 && read_only_reason().empty()) {
    if (Status saved = WriteFiles(repaired_); !saved) warnings.push_back(saved.error());
  }
  return warnings;
}

// Shared by Open, Commit, ReloadIfChanged, RevertToDisk and FreshCopy. Callers hold the locks they
// need; this takes none itself.
std::vector<std::string> ConfigStore::LoadFiles(unsigned files) {
  std::vector<std::string> warnings;
  for (std::size_t i = 0; i < kFileNames.size(); ++i) {
    if (!(files & (1u << i))) continue;
    // Drops old unreadable reasons that mention a file about to be reloaded, matched by searching
    // the file name in the message text. A reload that fails again adds its reason back.
    unreadable_.erase(std::remove_if(unreadable_.begin(), unreadable_.end(),
                                     [&](const std::string& why) { return why.find(kFileNames[i]) != std::string::npos; }),
                      unreadable_.end());
  }
  if (files & kAppStateFileBit) {
    auto w = LoadAppState();
    warnings.insert(warnings.end(), w.begin(), w.end());
  }
  if (files & kProfilesFileBit) LoadList(kProfilesFile, profiles, warnings);
  if (files & kMacrosFileBit) LoadList(kMacrosFile, macros, warnings);
  if (files & kGunsFileBit) LoadList(kGunsFile, guns, warnings);
  // Runs after every load, whichever files were chosen, because the current number and the profile
  // list may come from different files.
  RepairCurrentProfile(warnings);
  return warnings;
}

std::vector<std::string> ConfigStore::Open() {
  // The cross-process lock is taken before the in-process mutex, the same order Commit uses.
  auto lock = StoreLock::Acquire(data_dir_, StoreLock::Mode::kExclusive);
  std::lock_guard guard(mutex_);
  std::vector<std::string> warnings;
  // Without the lock the store is still loaded, but leftover temporaries are not removed and
  // repairs are not written.
  if (!lock) warnings.push_back(lock.error() + "; the store is read without a lock");
  if (lock)
    for (const char* name : kFileNames) RemoveStaleTemporaries(FilePath(name));
  // A full reopen clears every reason, including ones whose message names no store file.
  unreadable_.clear();
  auto loaded = LoadFiles(kAllStoreFiles);
  warnings.insert(warnings.end(), loaded.begin(), loaded.end());
  if (repaired_ != 0 && lock && read_only_reason().empty()) {
    if (Status saved = WriteFiles(repaired_); !saved) warnings.push_back(saved.error());
  }
  return warnings;
}

// The mutex is recursive, so callers that already hold it, such as Commit, may call this.
std::string ConfigStore::read_only_reason() const {
  std::lock_guard lock(mutex_);
  std::string why;
  // Reasons are joined with "; ". An empty result means the store may be saved.
  for (const std::string& u : unreadable_) why += (why.empty() ? "" : "; ") + u;
  return why;
}

void ConfigStore::RepairCurrentProfile(std::vector<std::string>& warnings) {
  // The store always has at least one profile after a load. The new one is named as the next free
  // profile name.
  if (profiles.empty()) {
    ProfileRecord record{};
    BuildDefaultProfile(record, device);
    SetText(record.name, NextProfileName());
    profiles.push_back(record);
    // Marked for saving only when every file was readable, so a default profile is never written
    // over an unreadable profile file.
    if (unreadable_.empty()) repaired_ |= kProfilesFileBit;
  }
  const int count = static_cast<int>(profiles.size());
  // For example, with 3 profiles a current number of 5 or -1 fails this test and becomes 0 below.
  if (app_state.current_profile >= 0 && app_state.current_profile < count) return;
  warnings.push_back("current profile " + std::to_string(app_state.current_profile) + " does not exist; the first " +
                     "profile is selected");
  app_state.current_profile = 0;
  repaired_ |= kAppStateFileBit;
}

std::vector<std::string> ConfigStore::LoadTemplate(const fs::path& pbin) {
  profile_template = ProfileRecord{};
  auto read = ReadWholeFile(pbin);
  if (!read) return {read.error()};
  if (!read->exists) {
    // Without a template new profiles still need buttons and DPI levels: the built-in defaults.
    BuildDefaultProfile(profile_template, device);
    SetText(profile_template.name, u"Default");
    return {"template profile " + pbin.string() + " is missing; new profiles get the built-in defaults"};
  }
  // A short file is padded with zeros; a longer one is cut to one record. Only the short case is
  // warned about.
  std::vector<std::uint8_t> bytes = std::move(read->bytes);
  const bool short_file = bytes.size() < ProfileRecord::kSize;
  bytes.resize(ProfileRecord::kSize, 0);
  profile_template = Decode<ProfileRecord>(std::span<const std::uint8_t, ProfileRecord::kSize>(bytes.data(), bytes.size()));
  // Clamping comes before fitting, so the fit sees counts that fit their arrays.
  ClampCounts(profile_template);
  // The template may have been made for another model of the database.
  FitProfileToDevice(profile_template, device);
  if (short_file) return {"template profile " + pbin.string() + " is shorter than a profile; the rest is zero"};
  return {};
}

Status ConfigStore::SaveFile(const char* file, std::span<const std::uint8_t> bytes) {
  const fs::path path = FilePath(file);
  if (Status made = EnsureDirectory(data_dir_); !made) return made;
  // A file found damaged at load has its original kept aside before the first write replaces it.
  const auto aside = std::find(keep_aside_.begin(), keep_aside_.end(), file);
  if (aside != keep_aside_.end()) {
    if (Status kept = KeepAside(path); !kept) return kept;
  }
  Status written = WriteFileAtomically(path, bytes, before_replace_hook, /*sync_folder=*/false);
  // The keep-aside entry stays after a failed write, so the next save tries again.
  if (written && aside != keep_aside_.end()) keep_aside_.erase(aside);
  // This process's own write updates the stamp, so ChangedOnDisk does not mistake it for another
  // process's change.
  if (written) stamps_[static_cast<std::size_t>(FileIndex(file))] = StampOf(path);
  return written;
}

std::vector<std::uint8_t> ConfigStore::EncodeFile(unsigned bit) const {
  auto list_bytes = [](const auto& list) {
    using Rec = typename std::decay_t<decltype(list)>::value_type;
    if constexpr (kLayoutIsNative) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(list.data());
      return std::vector<std::uint8_t>(data, data + list.size() * Rec::kSize);
    } else {
      return EncodeList(list);
    }
  };
  switch (bit) {
    case kAppStateFileBit: return EncodeToBytes(app_state);
    case kProfilesFileBit: return list_bytes(profiles);
    case kMacrosFileBit: return list_bytes(macros);
    // Any bit other than the first three encodes the gun list.
    default: return list_bytes(guns);
  }
}

// Libraries before the profiles that link into them, the current profile's number last.
constexpr std::array<unsigned, 4> kSaveOrder = {kGunsFileBit, kMacrosFileBit, kProfilesFileBit, kAppStateFileBit};

// Writes the selected files in kSaveOrder and stops at the first failure, leaving later files
// unwritten and their repaired bits set.
Status ConfigStore::WriteFiles(unsigned files) {
  for (unsigned bit : kSaveOrder) {
    if (!(files & bit)) continue;
    // countr_zero turns the bit back into its index, for example 8 gives 3, gun.bin.
    const char* name = kFileNames[static_cast<std::size_t>(std::countr_zero(bit))];
    if (Status saved = SaveFile(name, EncodeFile(bit)); !saved) return saved;
    repaired_ &= ~bit;
  }
  // One folder sync makes every new name durable.
  return files != 0 ? SyncFolder(data_dir_) : Status{};
}

// Gives a bit for each file whose stamp differs from the one this process last read or wrote.
unsigned ConfigStore::ChangedOnDisk() const {
  unsigned changed = 0;
  for (std::size_t i = 0; i < kFileNames.size(); ++i)
    if (!(StampOf(FilePath(kFileNames[i])) == stamps_[i])) changed |= 1u << i;
  return changed;
}

void ConfigStore::ReplayStaged() {
  // Runs in staging order on whatever memory holds now, normally just after a reload replaced some
  // files.
  for (const StoreChange& change : staged_) change(*this);
}

// The change is applied and kept under the mutex. on_staged is called after the mutex is released,
// so the saver it wakes can take the mutex.
void ConfigStore::Stage(unsigned files, StoreChange change) {
  {
    std::lock_guard lock(mutex_);
    change(*this);
    staged_.push_back(std::move(change));
    staged_files_ |= files;
  }
  if (on_staged) on_staged();
}

bool ConfigStore::HasStaged() const {
  std::lock_guard lock(mutex_);
  return !staged_.empty();
}

// Without the cross-process lock nothing is reloaded, changed or written.
Status ConfigStore::Commit(unsigned files, StoreChange change) {
  auto lock = StoreLock::Acquire(data_dir_, StoreLock::Mode::kExclusive);
  if (!lock) return Error{lock.error()};
  std::lock_guard guard(mutex_);
  if (const unsigned changed = ChangedOnDisk(); changed != 0) {
    (void)LoadFiles(changed);  // what is wrong with them is told at the next start; nothing is lost
    ReplayStaged();
  }
  // Checked after the reload, because the reload may have made a file readable or unreadable.
  if (const std::string why = read_only_reason(); !why.empty())
    return Error{"the store is read-only and was not saved: " + why};
  // Leftover temporaries are removed only while the exclusive lock is held.
  for (const char* name : kFileNames) RemoveStaleTemporaries(FilePath(name));
  // Applied once, to memory as it stands after the reload and replay. Unlike staged changes, it is
  // not kept for replay.
  if (change) change(*this);
  // Writes the requested files, every file staged changes touched and every file a load repaired.
  Status saved = WriteFiles(files | staged_files_ | repaired_);
  // Cleared even when the write fails; memory is then reloaded from disk below.
  staged_.clear();
  staged_files_ = 0;
  if (!saved) (void)LoadFiles(kAllStoreFiles);  // memory shows the store as it is on disk
  return saved;
}

// Builds a second store from disk with this one's template, name base and keep-aside list, but no
// staged changes. LoadFiles takes no lock, so the caller must hold the store lock.
std::unique_ptr<ConfigStore> ConfigStore::FreshCopy() const {
  auto fresh = std::make_unique<ConfigStore>(data_dir_, device);
  fresh->profile_template = profile_template;
  fresh->profile_base_name = profile_base_name;
  fresh->keep_aside_ = keep_aside_;
  (void)fresh->LoadFiles(kAllStoreFiles);
  return fresh;
}

// A save in three phases. First, under the mutex, it snapshots the staged changes and their files,
// and encodes memory when no other process changed the files. Then, without the mutex, it writes.
// Finally, under the mutex again, it drops the saved changes. The store lock is held throughout.
StagedSave ConfigStore::SaveStaged() {
  StagedSave result;
  auto lock = StoreLock::Acquire(data_dir_, StoreLock::Mode::kExclusive);
  if (!lock) {
    result.status = Error{lock.error()};
    return result;
  }
  std::vector<StoreChange> batch;
  unsigned files = 0;
  std::vector<std::pair<unsigned, std::vector<std::uint8_t>>> out;
  std::vector<std::string> aside;
  {
    std::lock_guard guard(mutex_);
    // Nothing staged and nothing repaired: returns with saved_any false and the default status.
    if (staged_.empty() && repaired_ == 0) return result;
    if (const std::string why = read_only_reason(); !why.empty()) {
      result.status = Error{"the store is read-only and was not saved: " + why};
      return result;
    }
    // A copy, because Stage may add changes while the files are written.
    batch = staged_;
    files = staged_files_ | repaired_;
    aside = keep_aside_;
    result.outside_change = ChangedOnDisk() != 0;
    if (!result.outside_change)
      for (unsigned bit : kSaveOrder)
        if (files & bit) out.emplace_back(bit, EncodeFile(bit));
  }
  // From here on the records' lock is free: the editing thread never waits for the disk.
  if (result.outside_change) {
    std::unique_ptr<ConfigStore> fresh = FreshCopy();
    // The fresh copy is read from disk now, so an unreadable file is checked again here.
    if (const std::string why = fresh->read_only_reason(); !why.empty()) {
      result.status = Error{"the store is read-only and was not saved: " + why};
      return result;
    }
    // The batch is replayed on the disk's contents, so both this process's and the other process's
    // changes are written.
    for (const StoreChange& change : batch) change(*fresh);
    for (unsigned bit : kSaveOrder)
      if ((files | fresh->repaired_) & bit) out.emplace_back(bit, fresh->EncodeFile(bit));
  }
  for (const char* name : kFileNames) RemoveStaleTemporaries(FilePath(name));
  // Indexed by file position; only slots of written files are filled.
  std::array<FileStamp, 4> written{};
  std::vector<std::string> set_aside;
  for (const auto& [bit, bytes] : out) {
    const std::size_t index = static_cast<std::size_t>(std::countr_zero(bit));
    const fs::path path = FilePath(kFileNames[index]);
    // The keep-aside list snapshot decides which originals are kept aside before overwriting.
    if (std::find(aside.begin(), aside.end(), kFileNames[index]) != aside.end()) {
      result.status = KeepAside(path);
      if (!result.status) break;
      // Removed from keep_aside_ at the end, even if a later file fails, because this file's
      // original is already kept aside.
      set_aside.push_back(kFileNames[index]);
    }
    result.status = WriteFileAtomically(path, bytes, before_replace_hook, /*sync_folder=*/false);
    if (!result.status) break;
    result.saved_any = true;
    written[index] = StampOf(path);
  }
  // One folder sync after all writes, and only when at least one file was written.
  if (result.status && result.saved_any) result.status = SyncFolder(data_dir_);
  std::lock_guard guard(mutex_);
  for (const std::string& name : set_aside)
    keep_aside_.erase(std::remove(keep_aside_.begin(), keep_aside_.end(), name), keep_aside_.end());
  // After a failure staged_ and repaired_ are left as they are.
  if (!result.status) return result;  // the editing thread reverts to the disk
  // Only the saved batch is removed from the front; changes staged during the write stay for the
  // next save.
  staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(batch.size()));
  // When changes remain, staged_files_ keeps its bits, so the next save may include files the
  // remaining changes do not touch.
  if (staged_.empty()) staged_files_ = 0;
  repaired_ = 0;
  // After an outside change memory is older than the disk: its stamps stay old, so the
  // editing thread's ReloadIfChanged reads the merged files.
  if (!result.outside_change)
    for (const auto& [bit, bytes] : out) {
      const auto index = static_cast<std::size_t>(std::countr_zero(bit));
      stamps_[index] = written[index];
    }
  return result;
}

// A shared lock is enough, because this only reads. When `wait` is false a busy lock gives an
// error instead of blocking.
Result<unsigned> ConfigStore::ReloadIfChanged(bool wait) {
  auto lock = wait ? StoreLock::Acquire(data_dir_, StoreLock::Mode::kShared)
                   : StoreLock::TryAcquire(data_dir_, StoreLock::Mode::kShared);
  if (!lock) return Error{lock.error()};
  std::lock_guard guard(mutex_);
  const unsigned changed = ChangedOnDisk();
  // Nothing changed: memory and staged changes are left as they are.
  if (changed == 0) return 0u;
  (void)LoadFiles(changed);
  // The staged changes were applied to the memory the reload just replaced, so they are applied
  // again to keep them visible.
  ReplayStaged();
  return changed;
}

// Staged changes are dropped before the reload, so none is replayed onto the disk's data.
Status ConfigStore::RevertToDisk() {
  auto lock = StoreLock::Acquire(data_dir_, StoreLock::Mode::kShared);
  if (!lock) return Error{lock.error()};
  std::lock_guard guard(mutex_);
  staged_.clear();
  staged_files_ = 0;
  (void)LoadFiles(kAllStoreFiles);
  return {};
}

ProfileRecord* ConfigStore::FindProfile(std::u16string_view name, int hint) {
  // The hint is tried first, then the first profile whose name matches case-insensitively. Profile
  // names are expected to be unique, so a renumbered profile is still found.
  if (hint >= 0 && static_cast<std::size_t>(hint) < profiles.size() &&
      EqualsNoCase(GetText(profiles[static_cast<std::size_t>(hint)].name), name))
    return &profiles[static_cast<std::size_t>(hint)];
  for (ProfileRecord& p : profiles)
    if (EqualsNoCase(GetText(p.name), name)) return &p;
  return nullptr;
}

void ConfigStore::EditProfile(int index, std::function<void(ProfileRecord&)> edit) {
  std::u16string name;
  {
    std::lock_guard lock(mutex_);
    // An out-of-range index stages nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= profiles.size()) return;
    name = GetText(profiles[static_cast<std::size_t>(index)].name);
  }
  // Captures the name as it was when staged. If the profile was renamed or deleted by the time of
  // a replay, FindProfile finds nothing and the edit is skipped.
  Stage(kProfilesFileBit, [name, index, edit = std::move(edit)](ConfigStore& s) {
    if (ProfileRecord* p = s.FindProfile(name, index)) edit(*p);
  });
}

void ConfigStore::EditCurrentProfile(std::function<void(ProfileRecord&)> edit) {
  int current = 0;
  {
    std::lock_guard lock(mutex_);
    (void)CurrentProfile();  // brings an out-of-range number back to the first profile
    current = current_profile();
  }
  EditProfile(current, std::move(edit));
}

// ---------------------------------------------------------------- current profile

ProfileRecord& ConfigStore::CurrentProfile() {
  // Release builds skip the assert and add a default profile, so a reference can always be
  // returned.
  if (profiles.empty()) {
    assert(false && "no profile loaded");
    profiles.emplace_back();
    BuildDefaultProfile(profiles.back(), device);
  }
  // Memory is repaired here: the current number itself is set back to 0.
  if (app_state.current_profile < 0 || static_cast<std::size_t>(app_state.current_profile) >= profiles.size())
    app_state.current_profile = 0;
  return profiles[static_cast<std::size_t>(app_state.current_profile)];
}

const ProfileRecord& ConfigStore::CurrentProfile() const {
  assert(!profiles.empty());
  const auto index = static_cast<std::size_t>(app_state.current_profile);
  // The const overload cannot repair, so an invalid number reads the first profile. A negative
  // number cast to size_t is huge and takes this branch too.
  return index < profiles.size() ? profiles[index] : profiles.front();
}

void ConfigStore::SelectProfile(int index) {
  assert(index >= 0 && static_cast<std::size_t>(index) < profiles.size());
  // An invalid index is ignored in release builds; the selection is unchanged.
  if (index < 0 || static_cast<std::size_t>(index) >= profiles.size()) return;
  app_state.current_profile = index;
}

ProfileRecord ConfigStore::SnapshotCurrentProfile() const {
  std::lock_guard lock(mutex_);
  // Calls the const overload, so the copy is taken without changing app_state.
  return CurrentProfile();
}

// ---------------------------------------------------------------- positions and names

MacroRecord* ConfigStore::MacroAt(int position) { return const_cast<MacroRecord*>(ItemAt(macros, position)); }
const MacroRecord* ConfigStore::MacroAt(int position) const { return ItemAt(macros, position); }
GunRecord* ConfigStore::GunAt(int position) { return const_cast<GunRecord*>(ItemAt(guns, position)); }
const GunRecord* ConfigStore::GunAt(int position) const { return ItemAt(guns, position); }

bool ConfigStore::ProfileNameExists(std::u16string_view name) const {
  return std::any_of(profiles.begin(), profiles.end(),
                     [name](const ProfileRecord& p) { return EqualsNoCase(GetText(p.name), name); });
}

template <class Rec>
bool ConfigStore::NameInList(const std::vector<Rec>& list, std::u16string_view folder) {
  // Despite the parameter name, this matches each record's `folder` field, case-insensitively.
  return std::any_of(list.begin(), list.end(), [folder](const Rec& r) { return EqualsNoCase(GetText(r.folder), folder); });
}

template <class Rec>
bool ConfigStore::PairInList(const std::vector<Rec>& list, std::u16string_view folder, std::u16string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const Rec& r) {
    return EqualsNoCase(GetText(r.folder), folder) && EqualsNoCase(GetText(r.name), name);
  });
}

// The templates are defined in this file, so only these explicit instantiations for macro and gun
// records can be linked from other files.
template bool ConfigStore::NameInList(const std::vector<MacroRecord>&, std::u16string_view);
template bool ConfigStore::NameInList(const std::vector<GunRecord>&, std::u16string_view);
template bool ConfigStore::PairInList(const std::vector<MacroRecord>&, std::u16string_view, std::u16string_view);
template bool ConfigStore::PairInList(const std::vector<GunRecord>&, std::u16string_view, std::u16string_view);

// ---------------------------------------------------------------- profiles

std::u16string ConfigStore::NextProfileName() const {
  // Starts at the profile count plus one: with base "Profile" and two profiles, the first
  // candidate is "Profile3".
  std::u16string candidate = profile_base_name + FromUtf8(std::to_string(profiles.size() + 1));
  // Suffixes accumulate on purpose: a taken "Profile3" tries "Profile3_1", then "Profile3_1_2".
  for (int k = 1; ProfileNameExists(Truncated(candidate)); ++k) {
    candidate += u'_';
    candidate += FromUtf8(std::to_string(k));
  }
  return Truncated(candidate);
}

Status ConfigStore::CreateDefaultProfile() {
  // Runs under Commit after any reload, so the name is chosen against the profiles currently on
  // disk.
  return Commit(kProfilesFileBit, [](ConfigStore& s) {
    ProfileRecord record{};
    BuildDefaultProfile(record, s.device);
    SetText(record.name, s.NextProfileName());
    s.profiles.push_back(record);
  });
}

// ---------------------------------------------------------------- library links

bool ConfigStore::SyncMacroIntoProfiles(int m, int current, bool reset) {
  if (m < 0) return false;  // -1 is "no macro": it must never match the unassigned bindings
  // A macro position past the end is treated as removed: its bindings fall back to their slot
  // default, as with `reset`.
  const bool exists = static_cast<std::size_t>(m) < macros.size();
  return ForEachLinkedBinding(profiles, &ButtonBinding::macro_index, m, current, [&](ButtonBinding& b, std::size_t s) {
    if (!reset && exists) {
      const MacroRecord& macro = macros[static_cast<std::size_t>(m)];
      // The binding's own array caps the count, whatever the macro record says.
      b.item_count = std::min<std::uint16_t>(macro.action_count, kMaxMacroActions);
      b.macro_actions = macro.actions;
      b.item_param = macro.loop_count;
      b.item_name = macro.name;
    } else {
      b.function = SlotDefaultFunction(s);
    }
  });
}

bool ConfigStore::SyncGunIntoProfiles(int g, int current, bool reset) {
  if (g < 0) return false;
  const bool exists = static_cast<std::size_t>(g) < guns.size();
  // Unlike macros, a missing gun position returns without visiting any binding.
  if (!reset && !exists) return false;  // a gun that is gone leaves every binding as it is
  return ForEachLinkedBinding(profiles, &ButtonBinding::gun_index, g, current, [&](ButtonBinding& b, std::size_t s) {
    if (reset) {
      b.function = SlotDefaultFunction(s);
      return;
    }
    const GunRecord& gun = guns[static_cast<std::size_t>(g)];
    // The count is capped by the binding's step array.
    b.item_count = std::min<std::uint8_t>(gun.bullet_count, kMaxGunSteps);
    b.gun_steps = gun.steps;
    b.item_param = gun.gun_param;
    b.item_name = gun.name;
  });
}

bool ConfigStore::RemoveMacro(int position, int current) {
  // kFunctionMacro tells which linked buttons actually play the macro and must change function.
  return RemoveItem(macros, profiles, &ButtonBinding::macro_index, kFunctionMacro, position, current);
}

bool ConfigStore::RemoveGun(int position, int current) {
  return RemoveItem(guns, profiles, &ButtonBinding::gun_index, kFunctionGun, position, current);
}

LibraryChange ConfigStore::DeleteMacroFolder(std::u16string_view folder, int current) {
  LibraryChange change;
  change.saved = Commit(kMacrosFileBit | kProfilesFileBit, [name = std::u16string(folder), current, &change](ConfigStore& s) {
    change.current_profile_touched = false;  // replayed on a fresh store: the last pass counts
    // Walks backwards, so removing entry i leaves the positions of the entries still to be checked
    // unchanged. Going forwards would skip the entry right after each removal.
    for (int i = static_cast<int>(s.macros.size()) - 1; i >= 0; --i) {
      if (EqualsNoCase(GetText(s.macros[static_cast<std::size_t>(i)].folder), name))
        change.current_profile_touched |= s.RemoveMacro(i, current);
    }
  });
  return change;
}

LibraryChange ConfigStore::DeleteGunFolder(std::u16string_view folder, int current) {
  LibraryChange change;
  change.saved = Commit(kGunsFileBit | kProfilesFileBit, [name = std::u16string(folder), current, &change](ConfigStore& s) {
    change.current_profile_touched = false;
    // Same backward walk as for macro folders, with each matching gun removed through RemoveGun.
    for (int i = static_cast<int>(s.guns.size()) - 1; i >= 0; --i) {
      if (EqualsNoCase(GetText(s.guns[static_cast<std::size_t>(i)].folder), name))
        change.current_profile_touched |= s.RemoveGun(i, current);
    }
  });
  return change;
}

}  // namespace mw
