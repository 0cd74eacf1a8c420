#pragma once
// The store's own: front ends reach the store through the application core (core/app_core.h),
// never its database, so only the store and its tests are built with MW_STORE_INTERNALS.
#ifndef MW_STORE_INTERNALS
#error "the store's database is the store's own: use the application core (core/app_core.h)"
#endif
// The store's database: profiles, the two libraries and the application state in tables with
// stable ids. A button refers to its macro or recoil pattern by id; records keep their byte
// layout inside the rows (a profile's settings, each button's binding, each library item).
//
// Every change is one transaction. A process keeps an image of what the database held when it
// last read or wrote it; a commit brings the image up to date (reading only rows whose revision
// moved), applies the change to what is stored now, and writes only the rows that differ.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/record_list.h"
#include "config/records.h"
#include "config/result.h"
#include "store/sqlite_db.h"
#include "config/store_files.h"
#include "store/store_types.h"

namespace mw {

// A record's encoded bytes with their runs of zeros left out: [zeros: u16][length: u16][length
// bytes]..., counts little endian. Most of a binding or a library item is room left unused, so
// the rows are stored this way and the image keeps them as read: a large store's image is a
// small fraction of the records in memory, and a row changed is a few bytes written.
class PackedRecord {
 public:
  PackedRecord() = default;
  explicit PackedRecord(std::span<const std::uint8_t> encoded);
  // Packed bytes as stored, checked to describe a record of `size` bytes; nullopt when not.
  static std::optional<PackedRecord> FromStored(std::span<const std::uint8_t> packed, std::size_t size);
  // True when `encoded` (a whole record's bytes) is what this holds.
  bool SameAs(std::span<const std::uint8_t> encoded) const;
  // Writes the whole encoded record into `out`, the runs of zeros included.
  void Unpack(std::span<std::uint8_t> out) const;
  // The same into `out` known to be all zeros: only the bytes between the runs are written.
  void UnpackOntoZeros(std::span<std::uint8_t> out) const;
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  bool operator==(const PackedRecord&) const = default;

 private:
  std::vector<std::uint8_t> bytes_;
};

struct StoredProfile {
  std::int64_t id = 0, rev = 0, position = 0;
  PackedRecord settings;  // the encoded profile before its buttons
  // Each binding with its list positions -1: `macro` and `gun` hold the links.
  std::array<PackedRecord, kButtonSlots> buttons;
  std::array<std::int64_t, kButtonSlots> macro{}, gun{};  // ids, 0 for none
};

template <class Rec>
struct StoredItem {
  std::int64_t id = 0, rev = 0, position = 0;
  PackedRecord record;
};

struct StoreImage {
  std::int64_t generation = -1;  // -1: nothing read yet
  // Only the profiles' settings were read (no buttons, no libraries): a change to anything
  // else is refused, never written from the empty parts.
  bool settings_only = false;
  // With `settings_only`: only the profile of this row is read (0: every profile; -1: none, the
  // profile asked for does not exist). A command on one profile's settings reads one row,
  // however many profiles there are, and never moves the current profile.
  std::int64_t one_profile = 0;
  std::int64_t current_profile = 0;
  std::int32_t reserved = 0;
  std::vector<StoredProfile> profiles;
  std::vector<StoredItem<MacroRecord>> macros;
  std::vector<StoredItem<GunRecord>> guns;
};

// What a process holds in memory: the records as front ends see them.
struct StoreContent {
  AppState& app_state;
  RecordList<ProfileRecord>& profiles;
  RecordList<MacroRecord>& macros;
  RecordList<GunRecord>& guns;
};

class StoreDb {
 public:
  static constexpr const char* kFileName = kStoreDatabaseFile;
  // 2: records stored packed (PackedRecord); a database of version 1 (whole records) is read
  // as it is and brought to 2, in one transaction, when it is opened to be written.
  static constexpr int kSchemaVersion = 2;
  // How long a change waits for another program's transaction before it gives up, unless the
  // program says otherwise (mwctl --wait), and what it says once it has waited a second.
  static constexpr int kBusyTimeoutMs = 5000;
  struct BusyPolicy {
    int wait_ms = kBusyTimeoutMs;
    std::function<void()> waiting;  // called once a wait has lasted a second
  };
  // Set once, before a store is opened.
  static void SetBusyPolicy(BusyPolicy policy);
  static const BusyPolicy& busy_policy();

  // Opens an existing database. Read-only mode never writes, not even the WAL's index when the
  // folder cannot be written.
  static Result<StoreDb> Open(const std::filesystem::path& path, bool read_only);
  // Creates the database at `path` whole or not at all: it is built beside under a temporary
  // name, synced and renamed into place. `content` is its first state; `migrated_from` names
  // the old files it came from (kept as they are), empty for a new store.
  static Status Create(const std::filesystem::path& path, StoreContent content, const std::string& migrated_from);

  bool read_only() const { return read_only_; }
  // True when `why` (an error of Open or of a read) says the file is damaged rather than
  // out of reach.
  static bool IsDamage(const std::string& why);
  Database& db() { return db_; }

  Result<std::int64_t> Generation();
  // The row of the profile `number_or_name` names (its number from 0, else its name in any
  // letter case; empty: the current profile), 0 when none; and its number among all profiles.
  struct ProfileRow {
    std::int64_t id = 0, number = 0;
  };
  Result<ProfileRow> FindProfileRow(std::string_view number_or_name);
  // A full consistency check (PRAGMA integrity_check): empty when the database is whole.
  Result<std::string> IntegrityProblem();
  std::string MigratedFrom();

  // Brings `image` to what the database holds now; reads only rows changed since it was read.
  // To be called inside a transaction. An error says the database is damaged.
  Status Refresh(StoreImage& image);
  // Writes what differs between `content` and `image` (the database now, inside a write
  // transaction), gives new records their ids and makes `image` what was written.
  Status Write(StoreImage& image, StoreContent content);
  // The rules of following the application in front, with their profiles' names now; inside a
  // transaction.
  Status ReadRules(FollowRules& out);
  // Replaces the rules and the fallback (inside a write transaction); a profile row that is
  // gone is stored as none. Other programs see the generation move.
  Status WriteRules(const FollowRules& rules);
  // The name of the profile of row `id`, none when there is no such row.
  Result<std::optional<std::string>> ProfileName(std::int64_t id);

 private:
  static Status SettingsOnlyChange(const StoreImage& image, StoreContent content);
  static Result<StoreDb> OpenAs(const std::filesystem::path& path, Database::Mode mode);
  // Brings a database of version 1 to 2. When it cannot now (another program holds the
  // database), the records stay whole and are written whole until a later open.
  Status PackRecords();
  Database db_;
  bool read_only_ = false;
  bool packed_ = true;  // false: a database of version 1
};

// Memory from the image: positions of the links are worked out from the ids.
void RebuildContent(const StoreImage& image, StoreContent content);

// What can still be read of a damaged database, row by row; a profile whose buttons cannot be
// read gets the device's default buttons.
struct DeviceSettings;
void SalvageRows(Database& db, StoreContent content, const DeviceSettings& device);

// Library and profile names compared without letter case, as the program compares them.
std::string NameKey(std::u16string_view name);

}  // namespace mw
