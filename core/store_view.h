#pragma once
// What front ends see of the store: its records and state, read-only. Every change goes
// through the application core's operations (core/app_core.h); the store itself is the core's.
// The view lives as long as the core, and what it shows changes as the store does: read it on
// the thread that edits, or under mutex().
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "catalogue/device_settings.h"
#include "config/records.h"
#include "config/result.h"
#include "store/record_list.h"

namespace mw {

class ConfigStore;

class StoreView {
 public:
  explicit StoreView(const ConfigStore& store);
  StoreView(const StoreView&) = delete;
  StoreView& operator=(const StoreView&) = delete;

  const RecordList<ProfileRecord>& profiles;
  const RecordList<MacroRecord>& macros;
  const RecordList<GunRecord>& guns;
  const AppState& app_state;
  // What the last apply wrote of the pointer settings.
  const ProfileRecord& applied_snapshot;
  // What a reset profile becomes.
  const ProfileRecord& profile_template;
  // The mouse new profiles are built for.
  const DeviceSettings& device;
  // Opened with the settings of this one profile alone (see CoreOptions::one_profile).
  const std::optional<std::string>& one_profile;

  template <class Rec>
  const RecordList<Rec>& Library() const {
    if constexpr (std::is_same_v<Rec, MacroRecord>)
      return macros;
    else
      return guns;
  }

  int current_profile() const;
  const ProfileRecord& CurrentProfile() const;
  // Copy of the current profile taken under the store lock (for another thread).
  ProfileRecord SnapshotCurrentProfile() const;
  std::recursive_mutex& mutex() const;
  // With `one_profile`: its number among all profiles when it was found.
  int one_profile_number() const;
  bool ProfileNameExists(std::u16string_view name) const;

  // The rows records came from, and back (-1 when the row is gone).
  std::int64_t ProfileId(int position) const;
  std::int64_t MacroId(int position) const;
  std::int64_t GunId(int position) const;
  int ProfilePosition(std::int64_t id) const;
  int MacroPosition(std::int64_t id) const;
  int GunPosition(std::int64_t id) const;
  const MacroRecord* MacroAt(int position) const;
  const GunRecord* GunAt(int position) const;

  const std::filesystem::path& data_dir() const;
  std::filesystem::path database_path() const;
  // Empty while the store may be saved; otherwise why it may not.
  std::string read_only_reason() const;
  // Empty while the store could be read; otherwise why nothing of it can be shown.
  std::string unavailable_reason() const;
  // The old files this store was migrated from (kept as a backup), empty when none.
  std::string migrated_from() const;
  // The full check of the database file on a connection of its own: empty when it is whole.
  Result<std::string> CheckIntegrity() const;
  // Writes the store as the old files into `dir` (a report, a downgrade).
  Status ExportLegacy(const std::filesystem::path& dir) const;

 private:
  const ConfigStore& store_;
};

}  // namespace mw
