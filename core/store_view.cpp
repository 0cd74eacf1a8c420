/*
 * Implements the read-only view by binding each public reference to the matching member of the
 * ConfigStore and forwarding every query to the store's own method of the same name. Nothing is
 * copied, so what the view shows changes as the store does.
 */
#include "core/store_view.h"

#include "store/config_store.h"

namespace mw {

// Every member refers into `store`, so the store must outlive the view.
StoreView::StoreView(const ConfigStore& store)
    : profiles(store.profiles),
      macros(store.macros),
      guns(store.guns),
      app_state(store.app_state),
      applied_snapshot(store.applied_snapshot),
      profile_template(store.profile_template),
      device(store.device),
      one_profile(store.one_profile),
      store_(store) {}

// Each call reads the store when it is made and nothing is cached. Two calls can therefore
// disagree if the store changes between them, unless the caller holds mutex() across both.
int StoreView::current_profile() const { return store_.current_profile(); }
const ProfileRecord& StoreView::CurrentProfile() const { return store_.CurrentProfile(); }
ProfileRecord StoreView::SnapshotCurrentProfile() const { return store_.SnapshotCurrentProfile(); }
std::recursive_mutex& StoreView::mutex() const { return store_.mutex(); }
int StoreView::one_profile_number() const { return store_.one_profile_number(); }
bool StoreView::ProfileNameExists(std::u16string_view name) const { return store_.ProfileNameExists(name); }

std::int64_t StoreView::ProfileId(int position) const { return store_.ProfileId(position); }
std::int64_t StoreView::MacroId(int position) const { return store_.MacroId(position); }
std::int64_t StoreView::GunId(int position) const { return store_.GunId(position); }
int StoreView::ProfilePosition(std::int64_t id) const { return store_.ProfilePosition(id); }
int StoreView::MacroPosition(std::int64_t id) const { return store_.MacroPosition(id); }
int StoreView::GunPosition(std::int64_t id) const { return store_.GunPosition(id); }
const MacroRecord* StoreView::MacroAt(int position) const { return store_.MacroAt(position); }
const GunRecord* StoreView::GunAt(int position) const { return store_.GunAt(position); }

// Paths, reasons, the integrity check and the legacy export all come straight from the store and
// run on the caller's thread.
const std::filesystem::path& StoreView::data_dir() const { return store_.data_dir(); }
std::filesystem::path StoreView::database_path() const { return store_.database_path(); }
std::string StoreView::read_only_reason() const { return store_.read_only_reason(); }
std::string StoreView::unavailable_reason() const { return store_.unavailable_reason(); }
std::string StoreView::migrated_from() const { return store_.migrated_from(); }
Result<std::string> StoreView::CheckIntegrity() const { return store_.CheckIntegrity(); }
Status StoreView::ExportLegacy(const std::filesystem::path& dir) const { return store_.ExportLegacy(dir); }

}  // namespace mw
