#pragma once
// The process-wide store: profiles, the macro and gun libraries, the current profile, and
// the operations that keep button bindings in step with the libraries.
#include <filesystem>
#include <functional>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/device_settings.h"
#include "config/records.h"
#include "config/result.h"
#include "config/store_files.h"

namespace mw {

// What a library change did to the bindings, and whether the library file was saved.
struct LibraryChange {
  bool current_profile_touched = false;
  Status saved;
};

class ConfigStore;

// The store's files as bits, for saying what a change touches.
enum StoreFileBits : unsigned {
  kAppStateFileBit = 1,
  kProfilesFileBit = 2,
  kMacrosFileBit = 4,
  kGunsFileBit = 8,
  kAllStoreFiles = 15,
};

// A change to the store, written as a function of it: it is applied to what is in memory at
// once and, when another process changed the files before it was saved, again to the fresh
// store read from disk, so both processes' changes land. It finds what it changes by name.
using StoreChange = std::function<void(ConfigStore&)>;

// What a save made by the saver thread found and did.
struct StagedSave {
  bool saved_any = false;
  bool outside_change = false;  // another process had changed the files: memory must reload
  Status status;
};

class ConfigStore {
 public:
  static constexpr const char* kAppStateFile = "Data.bin";
  static constexpr const char* kProfilesFile = "profile.bin";
  static constexpr const char* kMacrosFile = "macro.bin";
  static constexpr const char* kGunsFile = "gun.bin";

  ConfigStore(std::filesystem::path data_dir, DeviceSettings device);

  std::vector<ProfileRecord> profiles;
  std::vector<MacroRecord> macros;
  std::vector<GunRecord> guns;
  AppState app_state;
  ProfileRecord applied_snapshot{};
  ProfileRecord profile_template{};
  // The mouse described by Data.ini or the device database: new profiles are built for it.
  DeviceSettings device;
  // Text of the "profile_text" language key: the base of new profile names.
  std::u16string profile_base_name = u"Profile";

  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path FilePath(const char* name) const { return data_dir_ / name; }

  // --- store files. Loads return warnings for the user; nothing read is lost silently. A file
  // that cannot be read (permissions, not a regular file, beyond its size limit) is never
  // replaced: the store becomes read-only and says why.
  std::vector<std::string> LoadAppState();
  std::vector<std::string> LoadAll();
  // Both loads under the store lock, then the repairs they call for saved (start-up).
  std::vector<std::string> Open();
  // Saves the file from memory as it is, under the store lock (after staged changes).
  Status SaveAppState() { return Commit(kAppStateFileBit); }
  Status SaveProfiles() { return Commit(kProfilesFileBit); }
  Status SaveMacros() { return Commit(kMacrosFileBit); }
  Status SaveGuns() { return Commit(kGunsFileBit); }
  // Empty while the store may be saved; otherwise why it may not.
  std::string read_only_reason() const;

  // --- changes shared safely with other processes.
  // Applies `change` to memory now and keeps it for the next save (Commit or SaveStaged).
  void Stage(unsigned files, StoreChange change);
  bool HasStaged() const;
  // Under the store lock: reloads what other processes changed (replaying the staged changes
  // on it), applies `change`, and saves every file touched. When the save fails, memory is
  // what is on disk and the staged changes are dropped.
  Status Commit(unsigned files, StoreChange change = {});
  // For a thread other than the one that edits: saves the staged changes. Memory is not
  // touched; after `outside_change` the editing thread calls ReloadIfChanged.
  StagedSave SaveStaged();
  // Reloads the files another process changed and replays the staged changes on them. Gives
  // the files reloaded; an error when the lock is busy and `wait` is false (try again).
  Result<unsigned> ReloadIfChanged(bool wait = true);
  // Memory becomes what is on disk; staged changes are dropped (after a failed save).
  Status RevertToDisk();

  // The current profile, edited as a staged change; also names the profile to edit, so a
  // profile renumbered by another process is still found.
  void EditCurrentProfile(std::function<void(ProfileRecord&)> edit);
  void EditProfile(int index, std::function<void(ProfileRecord&)> edit);
  // The profile called `name`, preferably at `hint`; none when it is gone.
  ProfileRecord* FindProfile(std::u16string_view name, int hint);
  // Reads the template profile; a missing or short file leaves the rest zero. Values the
  // device cannot take (no DPI levels, a lift-off distance outside its range) become the
  // device's defaults.
  std::vector<std::string> LoadTemplate(const std::filesystem::path& pbin);

  // --- current profile. There is always one after LoadAll.
  int current_profile() const { return app_state.current_profile; }
  ProfileRecord& CurrentProfile();
  const ProfileRecord& CurrentProfile() const;
  void SelectProfile(int index);
  // Copy of the current profile taken under the store lock (for the apply worker).
  ProfileRecord SnapshotCurrentProfile() const;
  // Guards the records against the apply worker's and the saver's copies.
  std::recursive_mutex& mutex() const { return mutex_; }

  // --- positional access: none for a negative position or an empty list; a position past
  // the end is a caller's error (asserted in debug builds) and also yields none.
  MacroRecord* MacroAt(int position);
  const MacroRecord* MacroAt(int position) const;
  GunRecord* GunAt(int position);
  const GunRecord* GunAt(int position) const;

  // --- names (case-insensitive)
  bool ProfileNameExists(std::u16string_view name) const;
  template <class Rec>
  static bool NameInList(const std::vector<Rec>& list, std::u16string_view folder);
  template <class Rec>
  static bool PairInList(const std::vector<Rec>& list, std::u16string_view folder, std::u16string_view name);

  // --- profiles
  // The first free name of the form <base><n>, then with _1, _1_2, ... appended.
  std::u16string NextProfileName() const;
  Status CreateDefaultProfile();

  // --- keeping bindings in step with the libraries. True when profile `current` was touched.
  bool SyncMacroIntoProfiles(int macro_position, int current, bool reset);
  bool SyncGunIntoProfiles(int gun_position, int current, bool reset);
  // Removes one library entry: bindings that played it fall back to their slot default and
  // forget it, bindings of later entries are renumbered. The file is not saved.
  bool RemoveMacro(int position, int current);
  bool RemoveGun(int position, int current);
  // Removes the folder entry and every item in it, then saves the library file and the
  // profiles whose bindings changed with it.
  LibraryChange DeleteMacroFolder(std::u16string_view folder, int current);
  LibraryChange DeleteGunFolder(std::u16string_view folder, int current);

 private:
  template <class Rec>
  void LoadList(const char* file, std::vector<Rec>& list, std::vector<std::string>& warnings);
  Status SaveFile(const char* file, std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> EncodeFile(unsigned bit) const;
  Status WriteFiles(unsigned files);
  void RepairCurrentProfile(std::vector<std::string>& warnings);
  // The loads without the lock; the files they repaired are marked for the next save.
  std::vector<std::string> LoadFiles(unsigned files);
  unsigned ChangedOnDisk() const;
  void ReplayStaged();
  std::unique_ptr<ConfigStore> FreshCopy() const;

  std::filesystem::path data_dir_;
  mutable std::recursive_mutex mutex_;
  // Files found damaged at load: their original is kept as <name>.bad before the next save.
  std::vector<std::string> keep_aside_;
  // Files that cannot be read, and why: the store may not be saved while there are any.
  std::vector<std::string> unreadable_;
  std::array<FileStamp, 4> stamps_{};  // as last read or written by this process
  unsigned repaired_ = 0;               // files a load repaired in memory, saved by the next commit
  std::vector<StoreChange> staged_;
  unsigned staged_files_ = 0;

 public:
  // Test seam for interrupted saves.
  BeforeReplaceHook before_replace_hook;
  // Called after each staged change (the core wakes its saver with it).
  std::function<void()> on_staged;
};

}  // namespace mw
