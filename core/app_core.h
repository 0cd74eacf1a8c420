#pragma once
// The application core under every front end (the window, mwctl): it finds the store, reads
// the device description, opens the store and the device, and offers every operation on them.
// Front ends never open the store or the device themselves.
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

#include "store/config_store.h"
#include "catalogue/device_database.h"
#include "catalogue/device_settings.h"
#include "config/notice.h"
#include "catalogue/pointer_settings.h"
#include "config/result.h"
#include "config/store_location.h"
#include "core/apply.h"
#include "device/device_link.h"
#include "device/hid_bridge.h"

namespace mw {

struct CoreOptions {
  std::optional<StoreLocation> location;  // default: `dir`, else resolved for this program
  std::filesystem::path dir;              // a folder holding Data.ini and Data/ (mwctl --dir)
  std::optional<DeviceSettings> settings; // default: Data.ini or the device database
  std::unique_ptr<HidBridge> bridge;      // default: chosen by MOUSEWRIGHT_DEVICE when needed
  Sleeper sleep = RealSleep;              // the link's waits (tests pass a quicker one)
  std::u16string profile_base_name = u"Profile";
  // The window: staged edits are saved by a thread of the core's own.
  bool autosave = false;
  std::chrono::milliseconds save_delay{300};
  // Runs on the saver thread after each save (the window posts it to its UI thread).
  std::function<void(const StagedSave&)> on_saved;
  // The window: damage found by CheckStoreInBackground (the check reads every page, too slow
  // for the start) is handed to this, on the saver thread, for the editing thread to call
  // RecoverDamaged.
  std::function<void(const std::string& problem)> on_damaged;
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
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  const StoreLocation& location() const { return location_; }
  const ChosenDevice& device() const { return device_; }
  const DeviceSettings& settings() const { return device_.settings; }
  ConfigStore& store() { return *store_; }
  const ConfigStore& store() const { return *store_; }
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
  // Saves what is staged now, on the calling thread.
  Status Flush();
  // Stops the saver thread and writes what it had not written yet (exit, logout, a signal).
  void StopAutosave();
  // True while staged edits wait for the saver.
  bool HasUnsaved() const { return store_->HasStaged(); }

  // --- profiles (saved at once, under the store lock).
  Result<int> AddProfile();
  Status RenameProfile(int index, std::u16string_view name);
  Status DeleteProfile(int index);
  Status SelectProfile(int index);
  void ResetCurrentProfile();
  Result<int> ImportProfile(const std::filesystem::path& path, std::vector<Notice>* notices = nullptr);
  Status ExportProfile(int index, const std::filesystem::path& path) const;

  // --- libraries (saved at once).
  template <class Rec>
  Result<int> ImportLibraryItem(const std::filesystem::path& path, std::optional<std::u16string> folder);
  template <class Rec>
  Result<std::u16string> ImportLibraryFolder(const std::filesystem::path& path);

  // --- apply: pointer settings, the mouse and the save together, on the calling thread.
  CoreApplyOutcome Apply(PointerSystem& pointer, const TraceSink& trace = {});
  // True when the current profile differs from what the last apply wrote to the mouse.
  bool NotWrittenToMouse() const;

  // Checks the whole database on the saver thread (autosave only); damage found goes to
  // on_damaged. The window asks for it once its first frame is shown.
  void CheckStoreInBackground();
  // After on_damaged: the damaged file is copied aside and what can be read is kept. Gives what
  // the user is told.
  std::vector<std::string> RecoverDamaged(const std::string& problem) { return store_->RecoverDamaged(problem); }

  // --- other processes' changes: reloads what they changed. Gives the files reloaded.
  Result<unsigned> ReloadIfChanged(bool wait = true) { return store_->ReloadIfChanged(wait); }

 private:
  explicit AppCore(CoreOptions options);
  void SaverLoop(std::stop_token stop);
  void WakeSaver();

  CoreOptions options_;
  StoreLocation location_;
  ChosenDevice device_;
  std::unique_ptr<ConfigStore> store_;
  std::vector<std::string> warnings_;
  std::unique_ptr<DeviceLink> link_;
  bool link_started_ = false;
  // What the last apply wrote (the mouse and the pointer settings); unknown before the first.
  std::optional<ProfileRecord> written_;
  mutable std::mutex written_mutex_;

  std::mutex saver_mutex_;
  std::condition_variable_any saver_wake_;
  bool save_wanted_ = false;
  bool check_wanted_ = false;
  std::jthread saver_;
};

}  // namespace mw
