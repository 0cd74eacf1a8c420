/*
 * Opens a configuration store and ties to it the device link, an undo history, a background thread
 * that autosaves staged edits and checks the store's integrity, and the rules that pick a profile
 * for the front window. Open resolves where the store lives, picks the device settings, builds the
 * ConfigStore and its StoreView, loads the template and the store, and starts the saver only when
 * autosave is asked for. Each edit runs through Recorded, which takes the affected part of the
 * store before and after so History can undo it. Apply writes the pointer settings and the profile
 * to the device and keeps in written_ what the device got, which NotWrittenToMouse compares
 * against. ClaimFollowing holds an exclusive file lock so one process at a time follows windows.
 */
#include "core/app_core.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>
#include <utility>

#include "store/config_store.h"
#include "store/library_files.h"
#include "store/profiles.h"
#include "core/bridge_factory.h"
#include "core/config_export.h"
#include "core/history.h"
#include "core/library.h"
#include "catalogue/functions.h"
#include "config/text.h"

namespace mw {

// history_ stays null when options_.history is false; every method that records, undoes or asks
// about steps checks for that.
AppCore::AppCore(CoreOptions options)
    : options_(std::move(options)), history_(options_.history ? std::make_unique<History>() : nullptr) {}

namespace {

ChosenDevice ChooseDevice(const StoreLocation& location) {
  // The device database is searched in the folders the environment names, relative to the
  // executable's folder, and the environment then picks the device for this store location.
  return ChooseDeviceFromEnvironment(location, LoadDeviceDatabase(DeviceDatabaseDirsFromEnvironment(ExecutableDir())));
}

}  // namespace

namespace {

// A LibraryChange counts as done when its saved member converts to true; every other result
// (Result, Status) by its own bool conversion. The plain overload wins over the template for an
// exact LibraryChange.
bool Succeeded(const LibraryChange& change) { return static_cast<bool>(change.saved); }
template <class T>
bool Succeeded(const T& result) {
  return static_cast<bool>(result);
}

// Runs `op`, then keeps what it changed of the part `take` takes as a step of the history. What
// is taken back is taken where the change is made: from memory for a staged edit, inside the
// transaction for a commit (after it read what other programs stored, so their changes are not
// counted as this one's). A failed save leaves memory as the disk has it: no step then.
template <class Take, class Op>
auto Recorded(History* history, ConfigStore& store, Take take, Op&& op) {
  // op runs unchanged and its result is passed on; store.on_change_begins is left alone.
  if (!history) return op();  // no history kept: nothing taken
  // Taken from memory now, which is what a staged edit changes.
  StoreSnapshot before = take();
  bool in_commit = false;
  // Set only while op runs: the first time a commit begins a change, `before` is taken again,
  // after the commit has read the disk; exchange makes later calls in the same op do nothing.
  store.on_change_begins = [&] {
    if (!std::exchange(in_commit, true)) before = take();
  };
  const auto record = [&] {
    store.on_change_begins = nullptr;
    // History::Again takes the same part as `before` from the store as op left it.
    StoreSnapshot after = History::Again(store, before);
    history->Record(std::move(before), std::move(after));
  };
  // A void op, such as a staged edit, cannot fail, so its step is always recorded.
  if constexpr (std::is_void_v<decltype(op())>) {
    op();
    record();
  } else {
    auto result = op();
    if (Succeeded(result))
      record();
    else
      store.on_change_begins = nullptr;
    return result;
  }
}

}  // namespace

// The busy wait belongs to ConfigStore itself, not to this core's store, so it holds for every
// store of the process.
void AppCore::SetBusyWait(int wait_ms, std::function<void()> waiting) { ConfigStore::SetBusyWait(wait_ms, std::move(waiting)); }
int AppCore::busy_wait_ms() { return ConfigStore::busy_wait_ms(); }

// Only resolves where the store and the device settings would come from; no store is opened and no
// file is read.
AppCore::Whereabouts AppCore::Locate() {
  Whereabouts where;
  where.location = ResolveStoreLocation(ExecutableDir(), UserDirsFromEnvironment());
  where.device = ChooseDevice(where.location);
  return where;
}

Result<std::unique_ptr<AppCore>> AppCore::Open(CoreOptions options) {
  std::unique_ptr<AppCore> core(new AppCore(std::move(options)));
  CoreOptions& o = core->options_;
  // An explicit location wins, then a folder named by o.dir, then the location resolved from the
  // executable's folder and the user's folders.
  if (o.location)
    core->location_ = *o.location;
  else if (!o.dir.empty())
    core->location_ = StoreLocationInFolder(o.dir);
  else
    core->location_ = ResolveStoreLocation(ExecutableDir(), UserDirsFromEnvironment());
  // A location problem ends the open before any store is built.
  if (!core->location_.problem.empty()) return Error{core->location_.problem};

  // Settings handed in are treated as if they came from the portable ini at this location's
  // ini_path.
  if (o.settings) {
    core->device_.settings = *o.settings;
    core->device_.source = ChosenDevice::Source::kPortableIni;
    core->device_.file = core->location_.ini_path;
  } else {
    core->device_ = ChooseDevice(core->location_);
  }

  core->store_ = std::make_unique<ConfigStore>(core->location_.data_dir, core->device_.settings);
  core->view_ = std::make_unique<StoreView>(*core->store_);
  ConfigStore& store = *core->store_;
  // These flags are set before Open reads the store.
  store.profile_base_name = o.profile_base_name;
  store.settings_only_open = o.settings_only;
  store.read_only_open = o.read_only;
  store.one_profile = o.one_profile;
  // The template's warnings start the list; what Open reports is appended behind them.
  core->warnings_ = store.LoadTemplate(core->location_.template_path);
  // A store folder named by the user (mwctl --dir) holds no template as a rule: its new profiles
  // get the built-in defaults without a warning at every command. An installation without its
  // template is a fault, and said.
  std::error_code no_template;
  // The error_code overload keeps a failing check from throwing; a check that fails counts as no
  // template and also drops the warnings.
  if (!o.dir.empty() && !std::filesystem::exists(core->location_.template_path, no_template)) core->warnings_.clear();
  const std::vector<std::string> opened = store.Open();
  // With allow_unavailable_store the core is still returned, with the store unavailable and its
  // warnings kept.
  if (const std::string why = store.unavailable_reason(); !why.empty() && !o.allow_unavailable_store)
    return Error{"the store cannot be read: " + why};
  core->warnings_.insert(core->warnings_.end(), opened.begin(), opened.end());
  // The caller says the desktop and the mouse already have the current profile: it becomes both
  // the applied snapshot and written_, so Apply writes only changes and NotWrittenToMouse starts
  // out false.
  if (o.pointer_settings_applied && !store.profiles.empty()) {
    std::lock_guard lock(store.mutex());
    store.applied_snapshot = store.CurrentProfile();
    core->written_ = store.applied_snapshot;
  }
  // A bridge handed in gives the link now; otherwise Device creates it from the environment on
  // first use.
  if (o.bridge) core->link_ = std::make_unique<DeviceLink>(std::move(o.bridge), o.sleep);
  if (o.autosave) {
    // The raw pointer stays valid because the destructor calls StopAutosave, which joins the
    // thread and clears on_staged before the core goes away.
    store.on_staged = [raw = core.get()] { raw->WakeSaver(); };
    core->saver_ = std::jthread([raw = core.get()](std::stop_token stop) { raw->SaverLoop(stop); });
  }
  return core;
}

AppCore::~AppCore() {
  // The saver thread is stopped and the last staged edits committed before the follow lock is
  // released.
  StopAutosave();
  if (follow_lock_ >= 0) ::close(follow_lock_);
}

void AppCore::StopAutosave() {
  // Stop, then wake, then join: the loop's waits return on the stop request, and the join waits
  // until it has.
  if (saver_.joinable()) {
    saver_.request_stop();
    saver_wake_.notify_all();
    saver_.join();
  }
  // Clearing options_.autosave makes a second call, such as the destructor's after an explicit
  // stop, skip this commit.
  if (store_ && options_.autosave) {
    store_->on_staged = nullptr;
    options_.autosave = false;
    (void)store_->Commit(0);  // what the saver had not written yet; later edits too
  }
}

void AppCore::WakeSaver() {
  {
    std::lock_guard lock(saver_mutex_);
    // The flag is set under saver_mutex_ so the saver cannot check its predicate and miss this
    // wakeup.
    save_wanted_ = true;
  }
  saver_wake_.notify_all();
}

// Only the saver thread acts on the request; without autosave there is no thread and the flag
// stays set.
void AppCore::CheckStoreInBackground() {
  {
    std::lock_guard lock(saver_mutex_);
    check_wanted_ = true;
  }
  saver_wake_.notify_all();
}

void AppCore::SaverLoop(std::stop_token stop) {
  std::unique_lock lock(saver_mutex_);
  while (!stop.stop_requested()) {
    // Returns when a save or a check is wanted, or when a stop is requested.
    saver_wake_.wait(lock, stop, [this] { return save_wanted_ || check_wanted_; });
    if (stop.stop_requested()) return;
    // A pending check runs first, without the lock, so edits can still be staged meanwhile; with
    // no save also wanted the loop goes back to waiting.
    if (std::exchange(check_wanted_, false)) {
      lock.unlock();
      const auto problem = store_->CheckIntegrity();
      // Only damage found is recovered: a check that could not run says nothing of the file,
      // and recovering would copy a whole store aside for a busy moment.
      if (!stop.stop_requested()) {
        // An error means the check could not run; a non-empty value names damage found; an empty
        // value means the store is sound.
        if (!problem) {
          if (options_.on_check_failed) options_.on_check_failed(problem.error());
        } else if (!problem->empty() && options_.on_damaged) {
          options_.on_damaged(*problem);
        }
      }
      lock.lock();
      if (!save_wanted_) continue;
    }
    // Cleared before the save starts, so an edit staged during the save sets it again and gets the
    // next save.
    save_wanted_ = false;
    lock.unlock();
    if (options_.before_save) options_.before_save();
    const StagedSave saved = store_->SaveStaged();
    // on_saved is told only when something was written, the save failed, or a change by another
    // program was seen.
    if (options_.on_saved && (saved.saved_any || !saved.status || saved.outside_change)) options_.on_saved(saved);
    lock.lock();
    // At most one save per delay: edits made meanwhile are written together by the next.
    saver_wake_.wait_for(lock, stop, options_.save_delay, [] { return false; });
  }
}

// Creates the link on first use from the environment and the device settings, but does not start
// it.
Result<DeviceLink*> AppCore::Device() {
  if (!link_) {
    auto bridge = CreateBridgeFromEnvironment(device_.settings);
    if (!bridge) return Error{bridge.error()};
    link_ = std::make_unique<DeviceLink>(std::move(bridge).value(), options_.sleep);
  }
  return link_.get();
}

Result<DeviceLink*> AppCore::OpenDevice() {
  // Passes on the creation error unchanged.
  if (auto made = Device(); !made) return made;
  if (!link_started_) {
    // Started once per core with the device's vendor and product ids; link_started_ keeps later
    // calls from starting it again.
    link_->Start(device_.settings.vendor_id, device_.settings.product_id);
    link_started_ = true;
  }
  return link_.get();
}

void AppCore::EditCurrentProfile(std::function<void(ProfileRecord&)> edit) {
  // The current profile is looked up each time take runs, so a commit's retake finds it as the
  // disk has it.
  Recorded(history_.get(), *store_, [this] { return History::OneProfile(*store_, store_->current_profile()); },
           [&] { store_->EditCurrentProfile(std::move(edit)); });
}

void AppCore::EditProfile(int index, std::function<void(ProfileRecord&)> edit) {
  Recorded(history_.get(), *store_, [&] { return History::OneProfile(*store_, index); }, [&] { store_->EditProfile(index, std::move(edit)); });
}

bool AppCore::HasUnsaved() const { return store_->HasStaged(); }

void AppCore::AssignSlot(int slot, const SlotAssignment& a) {
  // A macro or gun is named by position; it is turned into its id now so the staged edit, which
  // may run against a reloaded store, finds the item where it is then. Example: macro at position
  // 3 with id 17; if another program adds one before it, MacroPosition(17) gives 4. Id 0 keeps
  // a.item as given.
  const std::int64_t item = a.code == kFunctionMacro ? store_->MacroId(a.item)
                            : a.code == kFunctionGun ? store_->GunId(a.item)
                                                     : 0;
  Recorded(history_.get(), *store_, [this] { return History::OneProfile(*store_, store_->current_profile()); }, [&] {
    store_->EditCurrentProfileWith([slot, a, item](ConfigStore& s, ProfileRecord& p) {
      SlotAssignment now = a;
      if (item != 0) now.item = a.code == kFunctionMacro ? s.MacroPosition(item) : s.GunPosition(item);
      (void)mw::AssignSlot(p, slot, now, s.macros, s.guns);
    });
  });
}

template <class Rec>
void AppCore::EditLibraryContent(int position, std::function<void(Rec&)> edit) {
  constexpr bool kMacro = std::is_same_v<Rec, MacroRecord>;
  const RecordList<Rec>& list = LibraryOf<Rec>(*store_);
  // A position outside the library does nothing, and no step is recorded.
  if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return;
  const Rec& item = list[static_cast<std::size_t>(position)];
  const std::int64_t id = kMacro ? store_->MacroId(position) : store_->GunId(position);
  const auto stage = [&] {
    // Both the library's file and the profiles file are written, since the edited item is synced
    // into the profiles; folder and name are copied because `item` may not outlive the staging.
    store_->Stage(FileBitOf<Rec>() | kProfilesFileBit, [id, folder = GetText(item.folder), name = GetText(item.name),
                                                         hint = position, edit = std::move(edit)](ConfigStore& s) {
      RecordList<Rec>& library = LibraryOf<Rec>(s);
      const int at = id != 0 ? (kMacro ? s.MacroPosition(id) : s.GunPosition(id))
                             : FindLibraryItem(library.records(), folder, name, hint);
      if (at < 0) return;
      Rec& r = library[static_cast<std::size_t>(at)];
      // The copy from before the edit lets name, folder and is_folder be put back whatever edit
      // did to them.
      const Rec before = r;
      edit(r);
      // Names and folders follow the library's rules: they change only by rename.
      r.folder = before.folder;
      r.name = before.name;
      r.is_folder = before.is_folder;
      // Profiles that carry this item get its new content.
      if constexpr (kMacro)
        s.SyncMacroIntoProfiles(at, s.current_profile(), false);
      else
        s.SyncGunIntoProfiles(at, s.current_profile(), false);
    });
  };
  Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); }, stage);
}

void AppCore::SwitchProfile(int index) {
  // An index outside the profile list does nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= store_->profiles.size()) return;
  Recorded(history_.get(), *store_, [this] { return History::Current(*store_); }, [&] {
    store_->Stage(kAppStateFileBit, [name = GetText(store_->profiles[static_cast<std::size_t>(index)].name),
                                     index](ConfigStore& s) {
      // The profile is found again by name and old index when the edit is staged, and its position
      // in the list is what gets selected.
      if (ProfileRecord* p = s.FindProfile(name, index)) s.SelectProfile(static_cast<int>(p - s.profiles.data()));
    });
  });
}

// Commits whatever is staged now, the way StopAutosave does.
Status AppCore::Flush() { return store_->Commit(0); }

Result<int> AppCore::AddProfile(std::u16string_view name) {
  // The profile operations below record the same part, History::Lists with no library file bit.
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, 0); }, [&] { return mw::AddProfile(*store_, name); });
}
Status AppCore::RenameProfile(int index, std::u16string_view name) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, 0); }, [&] { return mw::RenameProfile(*store_, index, name); });
}
Status AppCore::DeleteProfile(int index) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, 0); }, [&] { return mw::DeleteProfile(*store_, index); });
}
Status AppCore::SelectProfile(int index) {
  return Recorded(history_.get(), *store_, [this] { return History::Current(*store_); }, [&] { return mw::SelectProfile(*store_, index); });
}
void AppCore::ResetCurrentProfile() {
  Recorded(history_.get(), *store_, [this] { return History::OneProfile(*store_, store_->current_profile()); },
           [&] { mw::ResetCurrentProfile(*store_); });
}

Status AppCore::ResetProfile(int index) {
  // The template is copied at call time, and the reset is committed at once through
  // CommitProfileEdit; its note is dropped.
  const auto reset = CommitProfileEdit(index, [template_profile = store_->profile_template](ProfileRecord& p) -> Result<std::string> {
    ResetToTemplate(p, template_profile);
    return std::string();
  });
  if (!reset) return Error{reset.error()};
  return {};
}

Result<std::string> AppCore::CommitProfileEdit(int index, const ProfileEdit& edit) {
  // The index is checked against the profile list in memory; the profile is then followed by its
  // row id.
  if (index < 0 || static_cast<std::size_t>(index) >= store_->profiles.size()) return Error{"there is no such profile"};
  const std::int64_t id = store_->ProfileId(index);
  // The name serves only for the message when the profile has gone.
  const std::string name = ToUtf8(GetText(store_->profiles[static_cast<std::size_t>(index)].name));
  // Made inside the transaction on the profile as it is stored now, found by its row (a
  // rename meanwhile keeps it). A refused value changes nothing, and nothing is written when
  // nothing changes.
  const auto commit = [&]() -> Result<std::string> {
    // Stays the result when the commit no longer finds the row.
    Result<std::string> note = Error{"the profile " + name + " is gone: another program deleted it"};
    Status saved = store_->Commit(kProfilesFileBit, [&](ConfigStore& s) {
      const int at = s.ProfilePosition(id);
      if (at < 0) return;
      ProfileRecord copy = s.profiles[static_cast<std::size_t>(at)];
      // edit works on a copy: a refused edit (an error note) leaves the stored profile untouched.
      note = edit(copy);
      if (note) s.profiles[static_cast<std::size_t>(at)] = copy;
    });
    // A failed commit wins over whatever the edit returned; a refused edit also records no step,
    // since its result counts as failed.
    if (!saved) return Error{saved.error()};
    return note;
  };
  // The profile is taken by its row id, so the retake inside the commit finds it even after
  // another program moved it.
  return Recorded(history_.get(), *store_, [this, id] { return History::OneProfile(*store_, store_->ProfilePosition(id)); },
                  commit);
}

Result<int> AppCore::ImportProfile(const std::filesystem::path& path, std::vector<Notice>* notices) {
  // The buttons' macros and patterns come with the profile: found in the library or added to it.
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, kMacrosFileBit | kGunsFileBit); }, [&] {
    // AdoptCarriedItems runs on each imported profile to match its buttons' items with the
    // library.
    return mw::ImportProfile(*store_, path, notices, [](ConfigStore& s, ProfileRecord& p) { AdoptCarriedItems(s, p); });
  });
}
Status AppCore::ExportProfile(int index, const std::filesystem::path& path) const {
  return mw::ExportProfile(*store_, index, path);
}

Result<std::string> AppCore::ExportConfiguration() {
  // The rules are read before the store's mutex is taken.
  auto rules = Rules();
  if (!rules) return Error{rules.error()};
  std::lock_guard lock(store_->mutex());
  // The export reads the store under its mutex, with the current settings and both libraries for
  // the fields that name items.
  const FieldContext context{settings(), store_->macros.records(), store_->guns.records()};
  return mw::ExportConfiguration(*view_, context, *rules);
}

Status AppCore::ExportConfiguration(const std::filesystem::path& path) {
  auto text = ExportConfiguration();
  if (!text) return Error{text.error()};
  // The text's bytes go to the file unchanged.
  return WriteExportFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

template <class Rec>
Status AppCore::AddLibraryFolder(std::u16string_view name) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); }, [&] { return mw::AddLibraryFolder<Rec>(*store_, name); });
}
template <class Rec>
Result<int> AppCore::AddLibraryItem(std::u16string_view folder, std::u16string_view name) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); }, [&] { return mw::AddLibraryItem<Rec>(*store_, folder, name); });
}
template <class Rec>
Status AppCore::RenameLibraryFolder(std::u16string_view folder, std::u16string_view name) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); }, [&] { return mw::RenameLibraryFolder<Rec>(*store_, folder, name); });
}
template <class Rec>
Result<ItemChange> AppCore::RenameLibraryItem(std::u16string_view folder, std::u16string_view name, int hint,
                                              std::u16string_view new_name) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); }, [&] { return mw::RenameLibraryItem<Rec>(*store_, folder, name, hint, new_name); });
}
template <class Rec>
LibraryChange AppCore::DeleteLibraryFolder(std::u16string_view folder) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); }, [&] { return mw::DeleteLibraryFolder<Rec>(*store_, folder); });
}
template <class Rec>
Result<ItemChange> AppCore::DeleteLibraryItem(std::u16string_view folder, std::u16string_view name, int hint) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); }, [&] { return mw::DeleteLibraryItem<Rec>(*store_, folder, name, hint); });
}
template <class Rec>
Result<ItemChange> AppCore::EditLibraryItem(std::u16string_view folder, std::u16string_view name, int hint,
                                            const std::function<void(Rec&)>& edit) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); }, [&] { return mw::EditLibraryItem<Rec>(*store_, folder, name, hint, edit); });
}
template <class Rec>
Status AppCore::WriteLibraryItem(std::u16string_view folder, std::u16string_view name,
                                 const std::function<void(Rec&)>& edit) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); }, [&] { return mw::WriteLibraryItem<Rec>(*store_, folder, name, edit); });
}

template <class Rec>
Status AppCore::DeleteLibraryItems(const std::vector<std::pair<std::u16string, std::u16string>>& items) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); },
                  [&] { return mw::DeleteLibraryItems<Rec>(*store_, items); });
}

template <class Rec>
Status AppCore::WriteLibraryItems(const std::vector<LibraryWrite<Rec>>& writes) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); },
                  [&] { return mw::WriteLibraryItems<Rec>(*store_, writes); });
}
template <class Rec>
Result<int> AppCore::ImportLibraryItem(const std::filesystem::path& path, std::optional<std::u16string> folder) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); }, [&] { return ImportItem<Rec>(*store_, path, std::move(folder)); });
}
template <class Rec>
Result<std::u16string> AppCore::ImportLibraryFolder(const std::filesystem::path& path) {
  return Recorded(history_.get(), *store_, [this] { return History::Lists(*store_, FileBitOf<Rec>()); }, [&] { return ImportFolder<Rec>(*store_, path); });
}

// The templates are defined in this file only, so each is instantiated here for MacroRecord and
// GunRecord; another record type would not link.
#define MW_LIBRARY_OPERATIONS(Rec)                                                                              \
  template void AppCore::EditLibraryContent<Rec>(int, std::function<void(Rec&)>);                               \
  template Status AppCore::AddLibraryFolder<Rec>(std::u16string_view);                                          \
  template Result<int> AppCore::AddLibraryItem<Rec>(std::u16string_view, std::u16string_view);                  \
  template Status AppCore::RenameLibraryFolder<Rec>(std::u16string_view, std::u16string_view);                  \
  template Result<ItemChange> AppCore::RenameLibraryItem<Rec>(std::u16string_view, std::u16string_view, int,    \
                                                              std::u16string_view);                             \
  template LibraryChange AppCore::DeleteLibraryFolder<Rec>(std::u16string_view);                                \
  template Result<ItemChange> AppCore::DeleteLibraryItem<Rec>(std::u16string_view, std::u16string_view, int);   \
  template Result<ItemChange> AppCore::EditLibraryItem<Rec>(std::u16string_view, std::u16string_view, int,      \
                                                            const std::function<void(Rec&)>&);                  \
  template Status AppCore::WriteLibraryItems<Rec>(const std::vector<LibraryWrite<Rec>>&);                          \
  template Status AppCore::DeleteLibraryItems<Rec>(const std::vector<std::pair<std::u16string, std::u16string>>&);  \
  template Status AppCore::WriteLibraryItem<Rec>(std::u16string_view, std::u16string_view,                      \
                                                 const std::function<void(Rec&)>&);                             \
  template Result<int> AppCore::ImportLibraryItem<Rec>(const std::filesystem::path&, std::optional<std::u16string>); \
  template Result<std::u16string> AppCore::ImportLibraryFolder<Rec>(const std::filesystem::path&);
MW_LIBRARY_OPERATIONS(MacroRecord)
MW_LIBRARY_OPERATIONS(GunRecord)
#undef MW_LIBRARY_OPERATIONS

std::optional<ReportEffect> AppCore::FollowDeviceReport(std::uint16_t code, std::uint16_t value) {
  // Works on the store directly, without recording a step.
  return mw::FollowDeviceReport(*store_, code, value);
}

Result<unsigned> AppCore::ReloadIfChanged(bool wait) { return store_->ReloadIfChanged(wait); }
Status AppCore::RevertToDisk() {
  // The history is cleared before the revert, whether or not the revert then succeeds.
  if (history_) history_->Clear();  // the steps of edits that were never saved lead nowhere
  return store_->RevertToDisk();
}
Result<bool> AppCore::ReopenIfReplaced(std::vector<std::string>* warnings) {
  auto reopened = store_->ReopenIfReplaced(warnings);
  // Cleared only when a different store was really opened, not when the check failed or found the
  // same store.
  if (history_ && reopened && *reopened) history_->Clear();  // another store: its rows are not the steps' rows
  return reopened;
}

// Without a history, Undo and Redo fail with this error and the two Can queries are false.
Status AppCore::Undo() { return history_ ? history_->Undo(*store_) : Status(Error{"no history is kept"}); }
Status AppCore::Redo() { return history_ ? history_->Redo(*store_) : Status(Error{"no history is kept"}); }
bool AppCore::CanUndo() const { return history_ && history_->CanUndo(); }
bool AppCore::CanRedo() const { return history_ && history_->CanRedo(); }
std::uint64_t AppCore::NextUndo() const { return history_ ? history_->NextUndo() : 0; }
std::vector<std::string> AppCore::RecoverDamaged(const std::string& problem) { return store_->RecoverDamaged(problem); }

CoreApplyOutcome AppCore::Apply(PointerSystem& pointer, const TraceSink& trace) {
  CoreApplyOutcome outcome;
  ConfigStore& store = *store_;
  // A copy of the current profile, so the work below needs no lock on the store.
  const ProfileRecord snapshot = store.SnapshotCurrentProfile();
  ProfileRecord applied;
  {
    std::lock_guard lock(written_mutex_);
    // written_mutex_ is taken before the store's mutex here.
    if (written_ || options_.pointer_settings_applied) {
      std::lock_guard store_lock(store.mutex());
      applied = store.applied_snapshot;
    } else {
      // Nothing is known of the desktop's values: every pointer setting is written.
      applied = snapshot;
      // Each pointer value is made to differ from the profile, so ApplyPointerSettings finds all
      // three changed and writes them. Example: pointer_speed 10 against 11.
      applied.double_click_speed += 1;
      applied.pointer_speed += 1;
      applied.scroll_lines += 1;
    }
  }
  outcome.refused = ApplyPointerSettings(snapshot, applied, pointer);
  {
    std::lock_guard lock(store.mutex());
    // The applied snapshot becomes the profile even when some settings were refused.
    store.applied_snapshot = snapshot;
  }
  // Without a link the pointer settings are still applied; Apply uses link_ as it is and does not
  // create or start one.
  if (!link_) {
    outcome.device.problem = ApplyOutcome::Problem::kNoDevice;
    outcome.device.detail = "no device backend is open";
    return outcome;
  }
  outcome.device = ApplyProfile(*link_, store, device_.settings, snapshot, trace);
  if (outcome.device.ok()) {
    std::lock_guard lock(written_mutex_);
    // Only a write the device took becomes written_, so a failed write leaves NotWrittenToMouse
    // true.
    written_ = snapshot;
  }
  return outcome;
}

Result<FollowRules> AppCore::Rules() { return store_->ReadRules(); }

namespace {

Result<int> RuleIndex(const FollowRules& rules, int index) {
  // Valid indices are 0 to size - 1; the message gives the count of rules.
  if (index < 0 || static_cast<std::size_t>(index) >= rules.rules.size())
    return Error{"there is no rule " + std::to_string(index) + " (" + std::to_string(rules.rules.size()) + " rules)"};
  return index;
}

}  // namespace

Status AppCore::AddRule(FollowRule rule, std::string_view profile, std::optional<int> at) {
  // The rule is checked before the transaction starts, so a bad rule never reaches the store.
  if (Status s = CheckRule(rule); !s) return s;
  return store_->ChangeRules([&](FollowRules& rules, const ConfigStore::FindRuleProfile& find) -> Status {
    auto found = find(profile);
    if (!found) return Error{found.error()};
    // The profile named by the user is resolved inside the transaction and stored by id and name.
    rule.profile = found->id;
    rule.profile_name = found->name;
    const int size = static_cast<int>(rules.rules.size());
    const int place = at.value_or(size);
    // Positions 0 to size are allowed, size meaning the end, which is also the default. Example:
    // with 3 rules, 3 appends and 4 is refused.
    if (place < 0 || place > size) return Error{"a rule can be put at 0 to " + std::to_string(size)};
    rules.rules.insert(rules.rules.begin() + place, rule);
    return {};
  });
}

Status AppCore::RemoveRule(int index) {
  return store_->ChangeRules([&](FollowRules& rules, const ConfigStore::FindRuleProfile&) -> Status {
    auto i = RuleIndex(rules, index);
    if (!i) return Error{i.error()};
    rules.rules.erase(rules.rules.begin() + *i);
    return {};
  });
}

Status AppCore::MoveRule(int from, int to) {
  return store_->ChangeRules([&](FollowRules& rules, const ConfigStore::FindRuleProfile&) -> Status {
    auto i = RuleIndex(rules, from);
    if (!i) return Error{i.error()};
    auto j = RuleIndex(rules, to);
    if (!j) return Error{j.error()};
    // Both indices are checked against the list before the removal; inserting at `to` afterwards
    // leaves the rule at index `to`. Example: with 3 rules, moving 0 to 2 erases it, leaving 2,
    // and inserts at 2, the end.
    FollowRule moved = std::move(rules.rules[static_cast<std::size_t>(*i)]);
    rules.rules.erase(rules.rules.begin() + *i);
    rules.rules.insert(rules.rules.begin() + *j, std::move(moved));
    return {};
  });
}

Status AppCore::EnableRule(int index, bool enabled) {
  return store_->ChangeRules([&](FollowRules& rules, const ConfigStore::FindRuleProfile&) -> Status {
    auto i = RuleIndex(rules, index);
    if (!i) return Error{i.error()};
    rules.rules[static_cast<std::size_t>(*i)].enabled = enabled;
    return {};
  });
}

Status AppCore::SetFallback(std::optional<std::string_view> profile) {
  return store_->ChangeRules([&](FollowRules& rules, const ConfigStore::FindRuleProfile& find) -> Status {
    // No profile clears the fallback.
    if (!profile) {
      rules.fallback.reset();
      rules.fallback_name.clear();
      return {};
    }
    auto found = find(*profile);
    if (!found) return Error{found.error()};
    rules.fallback = found->id;
    rules.fallback_name = found->name;
    return {};
  });
}

Result<AppCore::FollowOutcome> AppCore::FollowWindow(const FrontWindow& window, PointerSystem& pointer,
                                                     const TraceSink& trace) {
  auto outcome = SelectForWindow(window);
  // Errors and outcomes that need no apply are returned as they are.
  if (!outcome || !outcome->needs_apply) return outcome;
  outcome->apply = Apply(pointer, trace);
  outcome->applied = true;
  return outcome;
}

Result<AppCore::FollowOutcome> AppCore::SelectForWindow(const FrontWindow& window) {
  // Reloading first makes the rules and profile positions current before choosing.
  if (auto reloaded = store_->ReloadIfChanged(); !reloaded) return Error{reloaded.error()};
  auto rules = store_->ReadRules();
  if (!rules) return Error{rules.error()};
  FollowOutcome outcome;
  outcome.choice = ChooseProfile(*rules, window);
  // Profile 0 means no rule chose a profile: nothing changes.
  if (outcome.choice.profile == 0) return outcome;
  const std::int64_t id = outcome.choice.profile;
  // A chosen profile deleted meanwhile leaves the current profile in place and says so in missing.
  if (store_->ProfilePosition(id) < 0) {
    outcome.choice.missing = "the profile " + ToUtf8(outcome.choice.profile_name) + " is gone; the current profile stays";
    return outcome;
  }
  if (store_->ProfilePosition(id) != store_->current_profile()) {
    bool gone = false;
    // Chosen by its row inside the commit: the profile another program renumbered is still found.
    Status selected = store_->Commit(kAppStateFileBit, [&](ConfigStore& s) {
      const int at = s.ProfilePosition(id);
      if (at < 0) return void(gone = true);
      s.SelectProfile(at);
    });
    if (!selected) return Error{selected.error()};
    if (gone) {
      outcome.choice.missing = "the profile " + ToUtf8(outcome.choice.profile_name) + " is gone; the current profile stays";
      return outcome;
    }
    outcome.switched = true;
  }
  // Also applied when nothing has switched but the device does not have the current profile.
  outcome.needs_apply = outcome.switched || NotWrittenToMouse();
  return outcome;
}

Result<bool> AppCore::ClaimFollowing() {
  // Already held by this core: the same claim succeeds again.
  if (follow_lock_ >= 0) return true;
  const std::filesystem::path path = location_.data_dir / ".follow.lock";
  // O_NOFOLLOW refuses a symbolic link at the lock's path; the file is kept open so the lock lasts
  // until the destructor closes it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error{"cannot open " + path.string() + ": " + std::strerror(errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    ::close(fd);
    // Another process holds the lock: not an error, just false.
    if (why == EWOULDBLOCK) return false;
    return Error{"cannot lock " + path.string() + ": " + std::strerror(why)};
  }
  follow_lock_ = fd;
  return true;
}

bool AppCore::NotWrittenToMouse() const {
  const ProfileRecord current = store_->SnapshotCurrentProfile();
  std::lock_guard lock(written_mutex_);
  // Nothing written yet counts as not written; otherwise the profiles are compared by their
  // encoded bytes.
  if (!written_) return true;
  return EncodeToBytes(current) != EncodeToBytes(*written_);
}

}  // namespace mw
