#include "core/app_core.h"

#include <cstring>
#include <utility>

#include "store/library_files.h"
#include "store/profiles.h"
#include "core/bridge_factory.h"

namespace mw {

AppCore::AppCore(CoreOptions options) : options_(std::move(options)) {}

namespace {

ChosenDevice ChooseDevice(const StoreLocation& location) {
  return ChooseDeviceFromEnvironment(location, LoadDeviceDatabase(DeviceDatabaseDirsFromEnvironment(ExecutableDir())));
}

}  // namespace

AppCore::Whereabouts AppCore::Locate() {
  Whereabouts where;
  where.location = ResolveStoreLocation(ExecutableDir(), UserDirsFromEnvironment());
  where.device = ChooseDevice(where.location);
  return where;
}

Result<std::unique_ptr<AppCore>> AppCore::Open(CoreOptions options) {
  std::unique_ptr<AppCore> core(new AppCore(std::move(options)));
  CoreOptions& o = core->options_;
  if (o.location)
    core->location_ = *o.location;
  else if (!o.dir.empty())
    core->location_ = StoreLocationInFolder(o.dir);
  else
    core->location_ = ResolveStoreLocation(ExecutableDir(), UserDirsFromEnvironment());
  if (!core->location_.problem.empty()) return Error{core->location_.problem};

  if (o.settings) {
    core->device_.settings = *o.settings;
    core->device_.source = ChosenDevice::Source::kPortableIni;
    core->device_.file = core->location_.ini_path;
  } else {
    core->device_ = ChooseDevice(core->location_);
  }

  core->store_ = std::make_unique<ConfigStore>(core->location_.data_dir, core->device_.settings);
  ConfigStore& store = *core->store_;
  store.profile_base_name = o.profile_base_name;
  store.settings_only_open = o.settings_only;
  store.read_only_open = o.read_only;
  store.one_profile = o.one_profile;
  core->warnings_ = store.LoadTemplate(core->location_.template_path);
  const std::vector<std::string> opened = store.Open();
  if (const std::string why = store.unavailable_reason(); !why.empty() && !o.allow_unavailable_store)
    return Error{"the store cannot be read: " + why};
  core->warnings_.insert(core->warnings_.end(), opened.begin(), opened.end());
  if (o.pointer_settings_applied && !store.profiles.empty()) {
    std::lock_guard lock(store.mutex());
    store.applied_snapshot = store.CurrentProfile();
    core->written_ = store.applied_snapshot;
  }
  if (o.bridge) core->link_ = std::make_unique<DeviceLink>(std::move(o.bridge), o.sleep);
  if (o.autosave) {
    store.on_staged = [raw = core.get()] { raw->WakeSaver(); };
    core->saver_ = std::jthread([raw = core.get()](std::stop_token stop) { raw->SaverLoop(stop); });
  }
  return core;
}

AppCore::~AppCore() { StopAutosave(); }

void AppCore::StopAutosave() {
  if (saver_.joinable()) {
    saver_.request_stop();
    saver_wake_.notify_all();
    saver_.join();
  }
  if (store_ && options_.autosave) {
    store_->on_staged = nullptr;
    options_.autosave = false;
    (void)store_->Commit(0);  // what the saver had not written yet; later edits too
  }
}

void AppCore::WakeSaver() {
  {
    std::lock_guard lock(saver_mutex_);
    save_wanted_ = true;
  }
  saver_wake_.notify_all();
}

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
    saver_wake_.wait(lock, stop, [this] { return save_wanted_ || check_wanted_; });
    if (stop.stop_requested()) return;
    if (std::exchange(check_wanted_, false)) {
      lock.unlock();
      const auto problem = store_->CheckIntegrity();
      if (options_.on_damaged && !stop.stop_requested() && (!problem || !problem->empty()))
        options_.on_damaged(problem ? *problem : problem.error());
      lock.lock();
      if (!save_wanted_) continue;
    }
    save_wanted_ = false;
    lock.unlock();
    if (options_.before_save) options_.before_save();
    const StagedSave saved = store_->SaveStaged();
    if (options_.on_saved && (saved.saved_any || !saved.status || saved.outside_change)) options_.on_saved(saved);
    lock.lock();
    // At most one save per delay: edits made meanwhile are written together by the next.
    saver_wake_.wait_for(lock, stop, options_.save_delay, [] { return false; });
  }
}

Result<DeviceLink*> AppCore::Device() {
  if (!link_) {
    auto bridge = CreateBridgeFromEnvironment(device_.settings);
    if (!bridge) return Error{bridge.error()};
    link_ = std::make_unique<DeviceLink>(std::move(bridge).value(), options_.sleep);
  }
  return link_.get();
}

Result<DeviceLink*> AppCore::OpenDevice() {
  if (auto made = Device(); !made) return made;
  if (!link_started_) {
    link_->Start(device_.settings.vendor_id, device_.settings.product_id);
    link_started_ = true;
  }
  return link_.get();
}

void AppCore::EditCurrentProfile(std::function<void(ProfileRecord&)> edit) { store_->EditCurrentProfile(std::move(edit)); }

void AppCore::EditProfile(int index, std::function<void(ProfileRecord&)> edit) {
  store_->EditProfile(index, std::move(edit));
}

Status AppCore::Flush() { return store_->Commit(0); }

Result<int> AppCore::AddProfile() { return mw::AddProfile(*store_); }
Status AppCore::RenameProfile(int index, std::u16string_view name) { return mw::RenameProfile(*store_, index, name); }
Status AppCore::DeleteProfile(int index) { return mw::DeleteProfile(*store_, index); }
Status AppCore::SelectProfile(int index) { return mw::SelectProfile(*store_, index); }
void AppCore::ResetCurrentProfile() { mw::ResetCurrentProfile(*store_); }
Result<int> AppCore::ImportProfile(const std::filesystem::path& path, std::vector<Notice>* notices) {
  return mw::ImportProfile(*store_, path, notices);
}
Status AppCore::ExportProfile(int index, const std::filesystem::path& path) const {
  return mw::ExportProfile(*store_, index, path);
}

template <class Rec>
Result<int> AppCore::ImportLibraryItem(const std::filesystem::path& path, std::optional<std::u16string> folder) {
  return ImportItem<Rec>(*store_, path, std::move(folder));
}

template <class Rec>
Result<std::u16string> AppCore::ImportLibraryFolder(const std::filesystem::path& path) {
  return ImportFolder<Rec>(*store_, path);
}

template Result<int> AppCore::ImportLibraryItem<MacroRecord>(const std::filesystem::path&, std::optional<std::u16string>);
template Result<int> AppCore::ImportLibraryItem<GunRecord>(const std::filesystem::path&, std::optional<std::u16string>);
template Result<std::u16string> AppCore::ImportLibraryFolder<MacroRecord>(const std::filesystem::path&);
template Result<std::u16string> AppCore::ImportLibraryFolder<GunRecord>(const std::filesystem::path&);

CoreApplyOutcome AppCore::Apply(PointerSystem& pointer, const TraceSink& trace) {
  CoreApplyOutcome outcome;
  ConfigStore& store = *store_;
  const ProfileRecord snapshot = store.SnapshotCurrentProfile();
  ProfileRecord applied;
  {
    std::lock_guard lock(written_mutex_);
    if (written_ || options_.pointer_settings_applied) {
      std::lock_guard store_lock(store.mutex());
      applied = store.applied_snapshot;
    } else {
      // Nothing is known of the desktop's values: every pointer setting is written.
      applied = snapshot;
      applied.double_click_speed += 1;
      applied.pointer_speed += 1;
      applied.scroll_lines += 1;
    }
  }
  outcome.refused = ApplyPointerSettings(snapshot, applied, pointer);
  {
    std::lock_guard lock(store.mutex());
    store.applied_snapshot = snapshot;
  }
  if (!link_) {
    outcome.device.problem = ApplyOutcome::Problem::kNoDevice;
    outcome.device.detail = "no device backend is open";
    return outcome;
  }
  outcome.device = ApplyProfile(*link_, store, device_.settings, snapshot, trace);
  if (outcome.device.ok()) {
    std::lock_guard lock(written_mutex_);
    written_ = snapshot;
  }
  return outcome;
}

bool AppCore::NotWrittenToMouse() const {
  const ProfileRecord current = store_->SnapshotCurrentProfile();
  std::lock_guard lock(written_mutex_);
  if (!written_) return true;
  return EncodeToBytes(current) != EncodeToBytes(*written_);
}

}  // namespace mw
