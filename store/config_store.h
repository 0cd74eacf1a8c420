#pragma once
#if !defined(MW_STORE_INTERNALS) && !defined(MW_CORE_INTERNALS)
#error "the store is the application core's own: front ends use core/app_core.h and its read-only view"
#endif
// The process-wide store: profiles, the macro and gun libraries, the current profile, and
// the operations that keep button bindings in step with the libraries. It lives in one SQLite
// database (see store/store_db.h); this class holds its records in memory. It is the
// application core's own: front ends see it through core/store_view.h.
#include <filesystem>
#include <functional>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/device_settings.h"
#include "store/record_list.h"
#include "config/records.h"
#include "config/result.h"
#include "config/store_files.h"
#include "store/store_types.h"

namespace mw {

class ConfigStore;
class StoreDb;
struct StoreContent;
struct StoreImage;

// A change to the store, written as a function of it. A commit applies it inside one
// transaction to what the database holds at that moment, so it finds what it changes by name
// or id, never by a position it saw before.
using StoreChange = std::function<void(ConfigStore&)>;

class ConfigStore {
 public:
  // How long a change waits for another program's transaction before it gives up, and what is
  // called once a wait has lasted a second (for every store this process opens from then on).
  static void SetBusyWait(int wait_ms, std::function<void()> waiting);
  static int busy_wait_ms();

  ConfigStore(std::filesystem::path data_dir, DeviceSettings device);
  ~ConfigStore();

  RecordList<ProfileRecord> profiles;
  RecordList<MacroRecord> macros;
  RecordList<GunRecord> guns;
  AppState app_state;
  ProfileRecord applied_snapshot{};
  ProfileRecord profile_template{};
  // The mouse described by Data.ini or the device database: new profiles are built for it.
  DeviceSettings device;
  // Opened to be looked at only (a report): nothing is created, migrated, repaired or saved.
  bool read_only_open = false;
  // Only the profiles' settings are read (names, DPI, lighting, ...): no buttons and no library.
  // For a command that reads or changes settings alone; any other change is refused.
  bool settings_only_open = false;
  // The settings of this one profile alone (its number or name; empty: the current profile),
  // however many there are: memory holds it as profile 0, or no profile when there is none
  // such. Any change but to its settings is refused.
  std::optional<std::string> one_profile;
  // The whole file is checked before it is read (the check reads every page: a command that
  // reads only what it needs leaves it to the reads, which see damage too).
  bool check_integrity_at_open = false;
  // Text of the "profile_text" language key: the base of new profile names.
  std::u16string profile_base_name = u"Profile";

  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path database_path() const { return data_dir_ / kStoreDatabaseFile; }

  // --- opening. Gives warnings for the user; nothing read is lost silently. A store of the
  // old files is migrated into a new database once, the old files kept untouched. A database
  // that cannot be opened or read leaves the store unavailable (`unavailable_reason`): nothing
  // is shown or saved then, never defaults. A damaged one is copied aside and what could be
  // read of it is kept. A store that cannot be written opens read-only where it is.
  std::vector<std::string> Open();
  // Opens the store when it is not open yet; otherwise reads it afresh.
  std::vector<std::string> LoadAll();
  std::vector<std::string> LoadAppState() { return LoadAll(); }
  // Saves memory as it is (after staged changes).
  Status SaveAppState() { return Commit(kAppStateFileBit); }
  Status SaveProfiles() { return Commit(kProfilesFileBit); }
  Status SaveMacros() { return Commit(kMacrosFileBit); }
  Status SaveGuns() { return Commit(kGunsFileBit); }
  // Empty while the store may be saved; otherwise why it may not.
  std::string read_only_reason() const;
  // Empty while the store could be read; otherwise why nothing of it can be shown.
  std::string unavailable_reason() const;
  // The old files this store was migrated from (kept as a backup), empty when none.
  std::string migrated_from() const;
  // Writes the store as the old files (Data.bin, profile.bin, macro.bin, gun.bin) into `dir`.
  Status ExportLegacy(const std::filesystem::path& dir) const;
  // The database's change counter as this process last read it.
  std::int64_t generation() const;
  // The full check of the database file, on a connection of its own (any thread): empty when
  // it is whole, otherwise what is wrong; an error when the check could not run.
  Result<std::string> CheckIntegrity() const;
  // After CheckIntegrity found damage: the file is copied aside and what can be read is kept
  // in a new database; memory follows. Gives what the user is told.
  std::vector<std::string> RecoverDamaged(const std::string& problem);

  // --- changes shared safely with other processes.
  // Applies `change` to memory now and keeps it for the next save (Commit or SaveStaged). A
  // staged change edits records; it never adds or removes one (that is a Commit).
  void Stage(unsigned files, StoreChange change);
  bool HasStaged() const;
  // One transaction: memory becomes what the database holds now (with the staged changes made
  // on it), `change` is applied, and every row that differs is written. When it fails, memory
  // is what the database holds and the staged changes are dropped. `files` is informational.
  Status Commit(unsigned files, StoreChange change = {});
  // For a thread other than the one that edits: saves the staged changes. Memory is not
  // touched; after `outside_change` the editing thread calls ReloadIfChanged.
  StagedSave SaveStaged();
  // Reads what another process changed and makes the staged changes again on it. Gives
  // kAllStoreFiles when something changed, 0 when nothing did; an error when the store is
  // busy and `wait` is false (try again).
  Result<unsigned> ReloadIfChanged(bool wait = true);
  // Memory becomes what the database holds; staged changes are dropped (after a failed save).
  Status RevertToDisk();
  // When the database now at the path is another file than the one open (the folder or the
  // file was replaced), opens it instead: true then; staged changes are dropped with a warning.
  // False when it is the same file or there is none (nothing is created). Warnings of the
  // opening go to `warnings`; an error when the new database cannot be read.
  Result<bool> ReopenIfReplaced(std::vector<std::string>* warnings = nullptr);

  // The current profile, edited as a staged change; also names the profile to edit, so a
  // profile renumbered by another process is still found.
  void EditCurrentProfile(std::function<void(ProfileRecord&)> edit);
  void EditProfile(int index, std::function<void(ProfileRecord&)> edit);
  // The same for an edit that needs the store too (to find a library item by its id).
  void EditCurrentProfileWith(std::function<void(ConfigStore&, ProfileRecord&)> edit);
  void EditProfileWith(int index, std::function<void(ConfigStore&, ProfileRecord&)> edit);
  // The profile called `name`, preferably at `hint`; none when it is gone.
  ProfileRecord* FindProfile(std::u16string_view name, int hint);
  // Reads the template profile; a missing or short file leaves the rest zero. Values the
  // device cannot take (no DPI levels, a lift-off distance outside its range) become the
  // device's defaults.
  std::vector<std::string> LoadTemplate(const std::filesystem::path& pbin);

  // --- the rules of following the application in front (a few rows beside the records; they
  // are not held in memory, so each reader sees them as stored).
  Result<FollowRules> ReadRules();
  // A profile as a rule names it: its row and its name now.
  struct RuleProfile {
    std::int64_t id = 0;
    std::u16string name;
  };
  using FindRuleProfile = std::function<Result<RuleProfile>(std::string_view number_or_name)>;
  // Changes the rules in one transaction, on the rules as stored then; `change` may find
  // profiles by number or name (as stored then) while it runs. An error changes nothing.
  Status ChangeRules(const std::function<Status(FollowRules&, const FindRuleProfile&)>& change);

  // --- current profile. There is always one after LoadAll.
  int current_profile() const { return app_state.current_profile; }
  // With `one_profile`: its number among all profiles when it was found.
  int one_profile_number() const { return one_profile_number_; }
  ProfileRecord& CurrentProfile();
  const ProfileRecord& CurrentProfile() const;
  void SelectProfile(int index);
  // Copy of the current profile taken under the store lock (for the apply worker).
  ProfileRecord SnapshotCurrentProfile() const;
  // Guards the records against the apply worker's and the saver's copies.
  std::recursive_mutex& mutex() const { return mutex_; }

  // --- ids: the rows records came from, and back (-1 when the row is gone).
  std::int64_t ProfileId(int position) const;
  std::int64_t MacroId(int position) const;
  std::int64_t GunId(int position) const;
  int ProfilePosition(std::int64_t id) const { return profiles.PositionOf(id); }
  int MacroPosition(std::int64_t id) const { return macros.PositionOf(id); }
  int GunPosition(std::int64_t id) const { return guns.PositionOf(id); }

  // --- positional access: none for a negative position or an empty list; a position past
  // the end is a caller's error (asserted in debug builds) and also yields none.
  MacroRecord* MacroAt(int position);
  const MacroRecord* MacroAt(int position) const;
  GunRecord* GunAt(int position);
  const GunRecord* GunAt(int position) const;

  // --- names (case-insensitive)
  bool ProfileNameExists(std::u16string_view name) const;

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
  StoreContent Content();
  std::vector<std::string> OpenLocked();
  Status CreateDatabase(std::vector<std::string>& warnings);
  void Recover(const std::string& problem, std::vector<std::string>& warnings);
  // Memory from the database (inside a transaction); repairs what must be repaired.
  Status ReadDatabase();
  StoreImage FreshImage() const;
  void RepairCurrentProfile(std::vector<std::string>& warnings);
  void ReplayStaged();
  Status CommitLocked(const StoreChange& change);
  // Opens the store when it is not open yet (the caller holds db_mutex_); an error when it
  // cannot be read.
  Status OpenForRules();

  std::filesystem::path data_dir_;
  mutable std::recursive_mutex mutex_;  // the records
  mutable std::mutex db_mutex_;         // the connection and the image; taken before mutex_
  std::unique_ptr<StoreDb> db_;
  std::unique_ptr<StoreImage> image_;  // what the database held when last read or written
  std::string read_only_;    // why nothing may be saved
  std::string unavailable_;  // why nothing can be read
  std::string migrated_from_;
  std::int64_t one_profile_id_ = 0;  // 0: not looked for yet; -1: there is no such profile
  int one_profile_number_ = 0;
  bool opened_ = false;
  std::uint64_t opened_dev_ = 0, opened_ino_ = 0;  // the database file opened
  bool repair_ = false;  // memory holds a repair the next commit writes
  bool rebuild_memory_ = false;  // the image is newer than memory (the saver wrote another's change)
  std::vector<StoreChange> staged_;

 public:
  // Test seam: runs inside a commit's transaction, after its rows are written and before the
  // commit; returning false abandons the transaction there, as a crash would.
  std::function<bool()> before_commit_hook;
  // Called after each staged change (the core wakes its saver with it).
  std::function<void()> on_staged;
  // Called inside a commit's transaction right before its change is made, on the store as it is
  // stored then (the core takes what an undo would bring back).
  std::function<void()> on_change_begins;
};

}  // namespace mw
