#pragma once
// The application core under every front end (the window, mwctl): it finds the store, reads
// the device description, opens the store and the device, and offers every operation on them.
// Front ends never open the store or the device themselves: they read the store through its
// read-only view (store()) and change it through the operations below.
//
// Changes are safe between processes: each is made under the store lock on what is on disk
// now (see ConfigStore::Commit). Edits of a profile's settings are staged: with autosave on
// (the window) a saver thread writes them at most once per save delay, never on the caller's
// thread; without it (mwctl) Flush writes them.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/device_database.h"
#include "catalogue/device_settings.h"
#include "config/notice.h"
#include "catalogue/pointer_settings.h"
#include "config/result.h"
#include "config/store_location.h"
#include "core/apply.h"
#include "core/button_rules.h"
#include "core/follow.h"
#include "core/library.h"
#include "core/store_view.h"
#include "store/store_types.h"
#include "device/device_link.h"
#include "device/hid_bridge.h"

namespace mw {

class ConfigStore;
class History;
struct CoreTestAccess;

struct CoreOptions {
  std::optional<StoreLocation> location;  // default: `dir`, else resolved for this program
  std::filesystem::path dir;              // a folder holding Data.ini and Data/ (mwctl --dir)
  std::optional<DeviceSettings> settings; // default: Data.ini or the device database
  std::unique_ptr<HidBridge> bridge;      // default: chosen by MOUSEWRIGHT_DEVICE when needed
  Sleeper sleep = RealSleep;              // the link's waits (tests pass a quicker one)
  std::u16string profile_base_name = u"Profile";
  // The window: staged edits are saved by a thread of the core's own.
  bool autosave = false;
  // The window: changes are kept for Undo and Redo (what they changed, in memory).
  bool history = false;
  std::chrono::milliseconds save_delay{300};
  // Runs on the saver thread after each save (the window posts it to its UI thread).
  std::function<void(const StagedSave&)> on_saved;
  // The window: damage found by CheckStoreInBackground (the check reads every page, too slow
  // for the start) is handed to this, on the saver thread, for the editing thread to call
  // RecoverDamaged.
  std::function<void(const std::string& problem)> on_damaged;
  // The same check when it could not run (the file busy or unreadable for a moment): no sign
  // of damage, so nothing is recovered; the reason is handed to this, on the saver thread.
  std::function<void(const std::string& why)> on_check_failed;
  // The window opens on a store that cannot be read, read-only, to show why; every other
  // front end gets the reason as an error.
  bool allow_unavailable_store = false;
  // Opened to be looked at only (a report): nothing is created, migrated, repaired or saved.
  bool read_only = false;
  // Only the profiles' settings are read: for a command that reads or sets settings alone.
  bool settings_only = false;
  // The settings of one profile alone (its number or name; empty: the current one): see
  // ConfigStore::one_profile.
  std::optional<std::string> one_profile;
  // The current profile's pointer settings count as already applied (the window's start).
  bool pointer_settings_applied = false;
  // Test seam: runs on the saver thread before each save.
  std::function<void()> before_save;
};

// Everything an apply did: the mouse, the pointer settings the desktop refused, the save.
struct CoreApplyOutcome {
  ApplyOutcome device;
  std::vector<std::string> refused;  // pointer settings the desktop did not take
  bool ok() const { return device.ok(); }
};

class AppCore {
 public:
  // A store that cannot be opened at all (no private place for it) is an error; damaged or
  // unreadable files are warnings, with the store opened read-only for the latter.
  static Result<std::unique_ptr<AppCore>> Open(CoreOptions options);
  // Where this program's store is and which mouse is described for it, found as Open finds
  // them without options: the folder beside the program or the user's data folder; Data.ini or
  // the device database. For a front end that needs them before it opens the core.
  struct Whereabouts {
    StoreLocation location;
    ChosenDevice device;
  };
  static Whereabouts Locate();
  // How long a change waits while another program is changing the store before it gives up
  // ("the store is busy"), and what is called once a wait has lasted a second. Set once, before
  // a store is opened.
  static void SetBusyWait(int wait_ms, std::function<void()> waiting);
  static int busy_wait_ms();
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  const StoreLocation& location() const { return location_; }
  const ChosenDevice& device() const { return device_; }
  const DeviceSettings& settings() const { return device_.settings; }
  // The store, read-only; every change is one of the operations below.
  const StoreView& store() const { return *view_; }
  // What loading found: damaged files repaired, unreadable files, a missing template.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // --- the device. The link exists once a bridge was given or Device made one.
  DeviceLink* link() { return link_.get(); }
  // Makes the link from MOUSEWRIGHT_DEVICE unless a bridge was given; it is not started yet (a
  // front end starts it when it is ready for the mouse's events).
  Result<DeviceLink*> Device();
  // Makes the link when needed and starts it, once.
  Result<DeviceLink*> OpenDevice();

  // --- edits (staged; saved by the saver thread or by Flush).
  void EditCurrentProfile(std::function<void(ProfileRecord&)> edit);
  void EditProfile(int index, std::function<void(ProfileRecord&)> edit);
  // A slot of the current profile takes `a` by the slot rules; a refusal leaves it as it was.
  // The macro or pattern is named by its row, so another program's change to the library
  // before the save finds it where it is then, or refuses when it is gone.
  void AssignSlot(int slot, const SlotAssignment& a);
  // The content of the library item at `position` (its actions or steps, never its name or
  // folder); the bindings that play it follow. Found by its row when made again on a library
  // another program changed; nothing when it is gone.
  template <class Rec>
  void EditLibraryContent(int position, std::function<void(Rec&)> edit);
  // Makes profile `index` current, as a staged edit: found by its name should another program
  // renumber the profiles before the save.
  void SwitchProfile(int index);
  // Saves what is staged now, on the calling thread.
  Status Flush();
  // Stops the saver thread and writes what it had not written yet (exit, logout, a signal).
  void StopAutosave();
  // True while staged edits wait for the saver.
  bool HasUnsaved() const;

  // --- profiles (saved at once, under the store lock).
  // Named `name`, or by the naming rule when it is empty; refused when the name is taken.
  Result<int> AddProfile(std::u16string_view name = {});
  Status RenameProfile(int index, std::u16string_view name);
  Status DeleteProfile(int index);
  Status SelectProfile(int index);
  // The current profile back to the template (staged, as any edit of it).
  void ResetCurrentProfile();
  // Profile `index` back to the template, saved at once.
  Status ResetProfile(int index);
  // Edits profile `index` inside one transaction, on the profile as it is stored then (found
  // by its row), and saves. While `edit` runs, store() shows the store as it is then. An edit
  // that gives an error changes nothing; its text (a note) is given back otherwise.
  using ProfileEdit = std::function<Result<std::string>(ProfileRecord&)>;
  Result<std::string> CommitProfileEdit(int index, const ProfileEdit& edit);
  Result<int> ImportProfile(const std::filesystem::path& path, std::vector<Notice>* notices = nullptr);
  Status ExportProfile(int index, const std::filesystem::path& path) const;
  // The whole configuration as one text file (every profile, both libraries, the rules), as
  // `mwctl config export` writes it; written to `path` as exports are (a regular file only).
  Result<std::string> ExportConfiguration();
  Status ExportConfiguration(const std::filesystem::path& path);

  // --- libraries (saved at once; Rec: MacroRecord or GunRecord). The names are checked in the
  // commit, on the library as it is stored then (see core/library.h).
  template <class Rec>
  Status AddLibraryFolder(std::u16string_view name);
  template <class Rec>
  Result<int> AddLibraryItem(std::u16string_view folder, std::u16string_view name);
  template <class Rec>
  Status RenameLibraryFolder(std::u16string_view folder, std::u16string_view name);
  template <class Rec>
  Result<ItemChange> RenameLibraryItem(std::u16string_view folder, std::u16string_view name, int hint,
                                       std::u16string_view new_name);
  template <class Rec>
  LibraryChange DeleteLibraryFolder(std::u16string_view folder);
  template <class Rec>
  Result<ItemChange> DeleteLibraryItem(std::u16string_view folder, std::u16string_view name, int hint);
  template <class Rec>
  Result<ItemChange> EditLibraryItem(std::u16string_view folder, std::u16string_view name, int hint,
                                     const std::function<void(Rec&)>& edit);
  template <class Rec>
  Status WriteLibraryItem(std::u16string_view folder, std::u16string_view name, const std::function<void(Rec&)>& edit);
  // Many at once, in one transaction (core/library.h); folders are made as needed.
  template <class Rec>
  Status WriteLibraryItems(const std::vector<LibraryWrite<Rec>>& writes);
  template <class Rec>
  Status DeleteLibraryItems(const std::vector<std::pair<std::u16string, std::u16string>>& items);
  template <class Rec>
  Result<int> ImportLibraryItem(const std::filesystem::path& path, std::optional<std::u16string> folder);
  template <class Rec>
  Result<std::u16string> ImportLibraryFolder(const std::filesystem::path& path);

  // --- history (with CoreOptions::history): the changes made through this core (edits, slots,
  // library items, profile and library operations, imports, resets), taken back and made again
  // in order, each saved at once. A step whose records another program changed since is
  // refused, and stays.
  Status Undo();
  Status Redo();
  bool CanUndo() const;
  bool CanRedo() const;
  // The change Undo would take back now, by a number of its own (0: none): a note offering to
  // undo one change checks that it is still the one.
  std::uint64_t NextUndo() const;

  // --- the mouse's own changes (not steps of the history): a report the current profile follows, saved at once. None
  // when the report changes nothing of it.
  std::optional<ReportEffect> FollowDeviceReport(std::uint16_t code, std::uint16_t value);

  // --- following the application in front (core/follow.h). The rules as stored now.
  Result<FollowRules> Rules();
  // Each change is saved at once, on the rules as stored then. A profile is named by its number
  // or its name; `at` is a place in the list (none: the end).
  Status AddRule(FollowRule rule, std::string_view profile, std::optional<int> at = {});
  Status RemoveRule(int index);
  Status MoveRule(int from, int to);
  Status EnableRule(int index, bool enabled);
  // The profile brought when no rule matches; none: the current profile stays.
  Status SetFallback(std::optional<std::string_view> profile);
  struct FollowOutcome {
    FollowChoice choice;
    bool switched = false;     // another profile became current
    bool needs_apply = false;  // the mouse does not hold the chosen profile yet
    bool applied = false;      // FollowWindow ran the apply: see `apply`
    CoreApplyOutcome apply;
  };
  // Makes the profile the rules want for `window` current (saved at once; not a step of the
  // history) and says whether the mouse still needs it. Nothing when the rules keep the
  // current one. The window calls this and leaves the apply to its worker.
  Result<FollowOutcome> SelectForWindow(const FrontWindow& window);
  // The same, and the apply when needed, on the calling thread.
  Result<FollowOutcome> FollowWindow(const FrontWindow& window, PointerSystem& pointer, const TraceSink& trace = {});
  // One program switches profiles at a time: true when this one may, and keeps that right until
  // it ends; false while another program has it.
  Result<bool> ClaimFollowing();

  // --- apply: pointer settings, the mouse and the save together, on the calling thread.
  CoreApplyOutcome Apply(PointerSystem& pointer, const TraceSink& trace = {});
  // True when the current profile differs from what the last apply wrote to the mouse.
  bool NotWrittenToMouse() const;

  // Checks the whole database on the saver thread (autosave only); damage found goes to
  // on_damaged. The window asks for it once its first frame is shown.
  void CheckStoreInBackground();
  // After on_damaged: the damaged file is copied aside and what can be read is kept. Gives what
  // the user is told.
  std::vector<std::string> RecoverDamaged(const std::string& problem);

  // --- other processes' changes: reloads what they changed. Gives the files reloaded.
  Result<unsigned> ReloadIfChanged(bool wait = true);
  // Memory becomes what the database holds; staged edits are dropped (after a failed save).
  Status RevertToDisk();
  // When the database at the store's path is another file than the one open (the folder was
  // replaced), opens it instead: true then. Warnings of the opening go to `warnings`.
  Result<bool> ReopenIfReplaced(std::vector<std::string>* warnings = nullptr);

 private:
  friend struct CoreTestAccess;  // tests set their stores up directly (tests/core_access.h)
  explicit AppCore(CoreOptions options);
  void SaverLoop(std::stop_token stop);
  void WakeSaver();

  CoreOptions options_;
  StoreLocation location_;
  ChosenDevice device_;
  std::unique_ptr<ConfigStore> store_;
  std::unique_ptr<StoreView> view_;
  std::unique_ptr<History> history_;
  std::vector<std::string> warnings_;
  std::unique_ptr<DeviceLink> link_;
  bool link_started_ = false;
  // What the last apply wrote (the mouse and the pointer settings); unknown before the first.
  std::optional<ProfileRecord> written_;
  mutable std::mutex written_mutex_;
  int follow_lock_ = -1;  // the right to switch profiles by the window in front (a locked file)

  std::mutex saver_mutex_;
  std::condition_variable_any saver_wake_;
  bool save_wanted_ = false;
  bool check_wanted_ = false;
  std::jthread saver_;
};

}  // namespace mw
