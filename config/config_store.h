#pragma once
// The process-wide store: profiles, the macro and gun libraries, the current profile, and
// the operations that keep button bindings in step with the libraries.
#include <filesystem>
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

  // --- store files. Loads return warnings for the user; nothing read is lost silently.
  std::vector<std::string> LoadAppState();
  std::vector<std::string> LoadAll();
  Status SaveAppState();
  Status SaveProfiles();
  Status SaveMacros();
  Status SaveGuns();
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
  // Pages change the current profile through this, so the worker never copies a half edit.
  template <class Edit>
  void EditCurrentProfile(Edit&& edit) {
    std::lock_guard lock(mutex_);
    edit(CurrentProfile());
  }
  std::mutex& mutex() const { return mutex_; }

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
  // Removes the folder entry and every item in it, then saves the library file.
  LibraryChange DeleteMacroFolder(std::u16string_view folder, int current);
  LibraryChange DeleteGunFolder(std::u16string_view folder, int current);

 private:
  template <class Rec>
  void LoadList(const char* file, std::vector<Rec>& list, std::vector<std::string>& warnings);
  template <class Rec>
  Status SaveList(const char* file, const std::vector<Rec>& list);
  Status SaveFile(const char* file, std::span<const std::uint8_t> bytes);
  void RepairCurrentProfile(std::vector<std::string>& warnings);

  std::filesystem::path data_dir_;
  mutable std::mutex mutex_;
  // Files found damaged at load: their original is kept as <name>.bad before the next save.
  std::vector<std::string> keep_aside_;

 public:
  // Test seam for interrupted saves.
  BeforeReplaceHook before_replace_hook;
};

}  // namespace mw
