/*
 * Keeps the profiles, the macro and recoil libraries and the application state in memory, and
 * stores them in a SQLite database through StoreDb and a StoreImage that mirrors the stored rows.
 * Opening checks the folder and the file, creates the database (moving an older file store into it
 * when one is found), rebuilds a damaged database from the rows still readable, and fills memory
 * from the image. An edit goes either through Commit, which writes it at once, or through Stage,
 * which applies it to memory and queues it for SaveStaged on a saving thread. When another program
 * has written meanwhile, memory is rebuilt from the image and the queued edits are replayed on it.
 * Methods that hold both locks take db_mutex_ (connection and image) before mutex_ (records), and
 * SaveStaged releases mutex_ while it writes from a scratch copy.
 */
#include "store/config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "catalogue/functions.h"
#include "store/legacy_store.h"
#include "store/library_files.h"
#include "store/store_db.h"
#include "store/store_place.h"
#include "catalogue/profile_defaults.h"
#include "store/profiles.h"

namespace mw {
namespace fs = std::filesystem;
namespace {

// Returns the entry at position, or nullptr for a negative position or an empty list; a position
// past the end trips the assert in a debug build and otherwise also gives nullptr.
template <class Rec>
const Rec* ItemAt(const RecordList<Rec>& list, int position) {
  if (position < 0 || list.empty()) return nullptr;
  assert(static_cast<std::size_t>(position) < list.size() && "library position past the end");
  if (static_cast<std::size_t>(position) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(position)];
}

// The walk shared by macro and gun bindings: `link` selects the binding's index field.
template <class Visit>
bool ForEachLinkedBinding(RecordList<ProfileRecord>& profiles, std::int32_t ButtonBinding::*link, int position,
                          int current, Visit&& visit) {
  // touched turns true only when a matching binding lies in the profile at index current, so the
  // caller learns whether the profile on screen changed; with current -1 it stays false.
  bool touched = false;
  for (std::size_t k = 0; k < profiles.size(); ++k) {
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      ButtonBinding& b = profiles[k].buttons[s];
      // Only bindings whose link field equals position are visited; visit gets the slot number
      // too, so it can fall back to that slot's default function.
      if (b.*link != position) continue;
      visit(b, s);
      if (static_cast<int>(k) == current) touched = true;
    }
  }
  return touched;
}

// Removes the entry at position and keeps every profile's links on the same entries: a link to the
// removed entry becomes -1 and each link past it moves down one. Removing position 2 from five
// entries turns link 2 into -1, link 4 into 3 and leaves link 1 alone. Returns true only when a
// binding of the current profile that played the entry got its slot's default back; an
// out-of-range position changes nothing and returns false.
template <class Rec>
bool RemoveItem(RecordList<Rec>& list, RecordList<ProfileRecord>& profiles, std::int32_t ButtonBinding::*link,
                std::uint8_t function, int position, int current) {
  if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return false;
  bool touched = false;
  for (std::size_t k = 0; k < profiles.size(); ++k) {
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      ButtonBinding& b = profiles[k].buttons[s];
      if (b.*link == position) {
        // Only a button that plays the item changes function; a stale link is just dropped.
        if (b.function == function) {
          b.function = SlotDefaultFunction(s);
          if (static_cast<int>(k) == current) touched = true;
        }
        b.*link = -1;
      } else if (b.*link > position) {
        b.*link -= 1;
      }
    }
  }
  list.erase(list.begin() + position);
  return touched;
}

}  // namespace

// The store starts unopened with an empty image; nothing is read until Open, LoadAll, a first
// Commit or a rules call opens it.
ConfigStore::ConfigStore(fs::path data_dir, DeviceSettings settings)
    : device(std::move(settings)), data_dir_(std::move(data_dir)), image_(std::make_unique<StoreImage>()) {}

// Bundles app_state and the three record lists for the database code: StoreDb::Create and Write
// read them, while RebuildContent and SalvageRows fill memory through it.
StoreContent ConfigStore::Content() { return {app_state, profiles, macros, guns}; }

ConfigStore::~ConfigStore() = default;

// ---------------------------------------------------------------- the database

namespace {

// Only a regular file is handed to SQLite: a FIFO, a device or a folder is refused at once.
Status CheckDatabaseFile(const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, so the type check can run and
  // refuse it; the descriptor serves only fstat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error{"the store database " + path.string() + " cannot be read: " + std::strerror(errno)};
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return Error{"the store database " + path.string() + " is not a regular file"};
  return {};
}

// Local time as year, month and day, a hyphen, then hours, minutes and seconds: fifteen
// characters, well inside the 32-byte buffer; it tells apart the copies Recover sets aside.
std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

// Names made unique before a migration: old stores written by racing programs can hold two
// profiles or two library entries of one name, which the database refuses.
template <class Rec>
void Deduplicate(std::vector<Rec>& list, std::vector<std::string>& warnings) {
  // Keys join the folder flag, the folder's NameKey and the entry's NameKey, so a folder and an
  // item, or two items in different folders, never clash; a folder's own entry is keyed with an
  // empty name.
  std::set<std::string> seen;
  for (auto it = list.begin(); it != list.end();) {
    const bool folder = it->is_folder != 0;
    auto key = [&](std::u16string_view name) { return std::to_string(folder) + NameKey(GetText(it->folder)) + "/" + NameKey(name); };
    const std::u16string name = folder ? u"" : GetText(it->name);
    if (seen.insert(key(name)).second) {
      ++it;
      continue;
    }
    if (folder) {  // a second entry of the same folder adds nothing: its items are the folder's
      it = list.erase(it);
      continue;
    }
    // The rule an import follows for a name taken: "name_1", "name_2", ...
    const std::u16string renamed = UniqueName(name, [&](std::u16string_view n) { return seen.count(key(n)) != 0; });
    // The new name is recorded too, so a third entry of the same name skips it and gets the next
    // suffix.
    seen.insert(key(renamed));
    warnings.push_back("two entries of the library were called " + ToUtf8(GetText(it->folder)) + "/" + ToUtf8(name) +
                       "; the second is now " + ToUtf8(renamed));
    SetText(it->name, renamed);
    ++it;
  }
}

// The same rule for profiles, where a name must be unique across the whole list; no profile is
// removed, only renamed, so positions and the current profile number stay valid.
void DeduplicateProfiles(std::vector<ProfileRecord>& profiles, std::vector<std::string>& warnings) {
  std::set<std::string> seen;
  for (ProfileRecord& p : profiles) {
    const std::u16string name = GetText(p.name);
    if (seen.insert(NameKey(name)).second) continue;
    const std::u16string renamed = UniqueName(name, [&](std::u16string_view n) { return seen.count(NameKey(n)) != 0; });
    seen.insert(NameKey(renamed));
    warnings.push_back("two profiles were called " + ToUtf8(name) + "; the second is now " + ToUtf8(renamed));
    SetText(p.name, renamed);
  }
}

}  // namespace

// Both locks are taken, the connection's first, as in every method that holds both; OpenLocked
// replaces the connection and the records, so it needs them.
std::vector<std::string> ConfigStore::Open() {
  std::lock_guard db_lock(db_mutex_);
  std::lock_guard guard(mutex_);
  return OpenLocked();
}

// Before the first open, or with no connection, this is a full open; otherwise unsaved staged
// edits are dropped and memory is read again from the database.
std::vector<std::string> ConfigStore::LoadAll() {
  {
    std::lock_guard db_lock(db_mutex_);
    std::lock_guard guard(mutex_);
    if (!opened_ || !db_) return OpenLocked();
    staged_.clear();
    *image_ = FreshImage();
    // The read transaction lives to the end of the block, so the whole of ReadDatabase runs inside
    // it.
    auto txn = Transaction::Begin(db_->db(), Transaction::Kind::kRead);
    if (!txn) return {txn.error()};
    if (Status read = ReadDatabase(); !read) return {read.error()};
  }
  return {};
}

// Builds the first database: from the old files when HasLegacyStore finds them, otherwise from
// nothing, in which case RepairCurrentProfile adds one default profile. Memory is replaced before
// anything is written, so on a folder that cannot be written the old files can still be shown.
// Fails, with the old files untouched, when they cannot be read or the database cannot be made.
Status ConfigStore::CreateDatabase(std::vector<std::string>& warnings) {
  std::vector<ProfileRecord> new_profiles;
  std::vector<MacroRecord> new_macros;
  std::vector<GunRecord> new_guns;
  AppState state{};
  std::string from;
  if (HasLegacyStore(data_dir_)) {
    auto legacy = ReadLegacyStore(data_dir_);
    if (!legacy) return Error{"the store in " + data_dir_.string() + " could not be moved into a database, so nothing was changed: " + legacy.error()};
    warnings.insert(warnings.end(), legacy->warnings.begin(), legacy->warnings.end());
    new_profiles = std::move(legacy->profiles);
    new_macros = std::move(legacy->macros);
    new_guns = std::move(legacy->guns);
    state = legacy->app_state;
    // from lists the old files joined by ", "; it stays empty for a new store, and every later
    // step treats a non-empty from as a migration.
    for (const std::string& f : legacy->files) from += (from.empty() ? "" : ", ") + f;
    // Duplicate names are settled before the database sees them, since it refuses them.
    DeduplicateProfiles(new_profiles, warnings);
    Deduplicate(new_macros, warnings);
    Deduplicate(new_guns, warnings);
  }
  profiles = std::move(new_profiles);
  macros = std::move(new_macros);
  guns = std::move(new_guns);
  app_state = state;
  std::vector<std::string> repairs;
  RepairCurrentProfile(repairs);
  // Repair notes are shown only for a migration: a brand-new store always needs its default
  // profile.
  if (!from.empty()) warnings.insert(warnings.end(), repairs.begin(), repairs.end());
  // The database created below already holds the repaired records, so no further save is due.
  repair_ = false;
  // A write problem counts here only when the folder exists; a missing folder is left to
  // CreateStoreFolder to make.
  if (std::string why = StoreWriteProblem(data_dir_); !why.empty() && fs::is_directory(data_dir_)) {
    if (from.empty()) return Error{"there is no store in " + data_dir_.string() + " and none can be made there: " + why};
    // The old files are shown as they are and nothing is saved: never a silent move elsewhere.
    read_only_ = "the store was not moved into a database: " + why;
    warnings.push_back(read_only_);
    return {};
  }
  if (Status made = CreateStoreFolder(data_dir_); !made) return made;
  // from is stored in the database, and MigratedFrom reports it back on later opens.
  if (Status created = StoreDb::Create(database_path(), Content(), from);
      !created)
    return created;
  if (!from.empty()) {
    migrated_from_ = from;
    warnings.push_back("the store was moved into " + database_path().string() + "; the old files (" + from +
                       ") are kept unchanged beside it as a backup");
  }
  return {};
}

// Resets all open state and opens the database again, with both locks held by the caller. Each
// failure goes through fail, which empties memory and records unavailable_, so later reads and
// saves are refused with that reason. The returned warnings are for the user.
std::vector<std::string> ConfigStore::OpenLocked() {
  std::vector<std::string> warnings;
  opened_ = true;
  db_.reset();
  *image_ = FreshImage();
  read_only_.clear();
  unavailable_.clear();
  staged_.clear();
  repair_ = false;
  const auto fail = [&](std::string why) {
    // SQLite says "disk I/O error" when it cannot make its shared-memory file on a full disk.
    struct statvfs space {};
    // Only an I/O error with under 64 KiB free for unprivileged use gets the full-disk hint; a
    // failing statvfs adds nothing.
    if (why.find("I/O error") != std::string::npos && ::statvfs(data_dir_.c_str(), &space) == 0 &&
        static_cast<std::uintmax_t>(space.f_bavail) * space.f_frsize < 64 * 1024)
      why += " (the disk holding the store is full: free some space)";
    unavailable_ = std::move(why);
    profiles.clear();
    macros.clear();
    guns.clear();
    app_state = AppState{};
    warnings.push_back(unavailable_);
    return warnings;
  };
  const fs::path path = database_path();
  if (Status place = CheckStorePlace(data_dir_); !place) return fail(place.error());
  std::error_code ec;
  // symlink_status looks at the entry itself, so only a truly absent name leads to creating a
  // database; a dangling link is not replaced by a new file but refused by CheckDatabaseFile.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail("the store database " + path.string() + " cannot be looked at: " + ec.message());
  if (status.type() == fs::file_type::not_found) {
    // A look-only open never creates anything.
    if (read_only_open) return fail("there is no store in " + data_dir_.string() + " yet");
    if (Status created = CreateDatabase(warnings); !created) return fail(created.error());
    if (!read_only_.empty()) return warnings;  // old files shown read-only
  }
  if (Status file = CheckDatabaseFile(path); !file) return fail(file.error());

  // Device and inode are kept so ReopenIfReplaced can tell when another program puts a different
  // file under the same name.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0) opened_dev_ = st.st_dev, opened_ino_ = st.st_ino;
  // A non-empty reason opens the connection read-only and later becomes read_only_.
  std::string cannot_write = read_only_open ? "the store is opened to be looked at only" : StoreWriteProblem(data_dir_);
  auto opened = StoreDb::Open(path, !cannot_write.empty());
  // Only damage leads to a repair; any other open error leaves the store unavailable.
  if (!opened && !StoreDb::IsDamage(opened.error())) return fail(opened.error());
  if (!opened) {
    Recover(opened.error(), warnings);
    if (!unavailable_.empty()) return warnings;
  } else {
    db_ = std::make_unique<StoreDb>(std::move(*opened));
    // The full check runs only when a repair could follow; an empty problem text means none was
    // found, and a check that fails to run is treated as damage too.
    if (check_integrity_at_open && !read_only_open) {
      auto problem = db_->IntegrityProblem();
      if (!problem || !problem->empty()) {
        Recover(problem ? *problem : problem.error(), warnings);
        if (!unavailable_.empty()) return warnings;
      }
    }
  }
  read_only_ = cannot_write;
  if (!read_only_.empty() && !read_only_open) warnings.push_back("the store is opened read-only: " + read_only_);
  // The read transaction belongs to the lambda and ends with it, before any recovery closes the
  // connection.
  Status read = [&]() -> Status {
    auto txn = Transaction::Begin(db_->db(), Transaction::Kind::kRead);
    if (!txn) return Error{txn.error()};
    return ReadDatabase();
  }();
  if (!read && !StoreDb::IsDamage(read.error())) return fail(read.error());
  if (!read) {
    // A look-only open cannot repair, so damage met while reading is final.
    if (read_only_open) return fail(read.error());
    Recover(read.error(), warnings);
    if (!unavailable_.empty()) return warnings;
    *image_ = FreshImage();
    auto txn = Transaction::Begin(db_->db(), Transaction::Kind::kRead);
    if (!txn) return fail(txn.error());
    if (Status again = ReadDatabase(); !again) return fail(again.error());
  }
  migrated_from_ = db_->MigratedFrom();
  // A damaged database was rebuilt under the same name.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0) opened_dev_ = st.st_dev, opened_ino_ = st.st_ino;
  std::vector<std::string> repairs;
  if (!one_profile) RepairCurrentProfile(repairs);  // one profile in memory, or none: nothing to say of the rest
  // A repair found at open is written at once with an empty change, and its notes become warnings;
  // on a read-only store it stays in memory only.
  if (repair_ && read_only_.empty()) {
    warnings.insert(warnings.end(), repairs.begin(), repairs.end());
    if (Status saved = CommitLocked({}); !saved) warnings.push_back(saved.error());
  }
  return warnings;
}

// An empty image that still carries the settings_only flag and the one-profile row id, which every
// refresh of this store relies on.
StoreImage ConfigStore::FreshImage() const {
  StoreImage image;
  image.settings_only = settings_only_open || one_profile.has_value();
  image.one_profile = one_profile_id_;
  return image;
}

// Runs inside a transaction the caller holds. Fills the image from the database and rebuilds
// memory from it; on failure the half-filled image is dropped so the next read starts clean.
Status ConfigStore::ReadDatabase() {
  // one_profile_id_ 0 means not looked up yet; a profile not found is kept as -1, so the lookup is
  // not repeated on later reads.
  if (one_profile && one_profile_id_ == 0) {
    // Found once: a rename by another program later keeps it.
    auto row = db_->FindProfileRow(*one_profile);
    if (!row) return Error{row.error()};
    one_profile_id_ = row->id != 0 ? row->id : -1;
    one_profile_number_ = static_cast<int>(row->number);
    image_->one_profile = one_profile_id_;
  }
  if (Status read = db_->Refresh(*image_); !read) {
    *image_ = FreshImage();
    return read;
  }
  RebuildContent(*image_, Content());
  rebuild_memory_ = false;
  return {};
}

// Returns the problem text, empty when none was found, or an error when the check could not run.
Result<std::string> ConfigStore::CheckIntegrity() const {
  // A connection of its own: the check reads the whole file, and neither the editing thread
  // nor the saver waits for it.
  // Damage the check meets as an error (a page it cannot read) is a problem found; any other
  // error means the check did not run.
  auto damage_or_error = [](const std::string& why) {
    // A damage message from opening or checking becomes the problem itself, so the caller can
    // offer a repair.
    return StoreDb::IsDamage(why) ? Result<std::string>(why) : Result<std::string>(Error{why});
  };
  auto db = StoreDb::Open(database_path(), /*read_only=*/true);
  if (!db) return damage_or_error(db.error());
  auto problem = db->IntegrityProblem();
  if (!problem) return damage_or_error(problem.error());
  return problem;
}

// Repairs on request, e.g. after CheckIntegrity found a problem; staged edits are dropped rather
// than replayed on records rebuilt from salvage.
std::vector<std::string> ConfigStore::RecoverDamaged(const std::string& problem) {
  std::lock_guard db_lock(db_mutex_);
  std::lock_guard guard(mutex_);
  std::vector<std::string> warnings;
  staged_.clear();
  Recover(problem, warnings);
  if (!unavailable_.empty() || !db_) return warnings;
  *image_ = FreshImage();
  auto txn = Transaction::Begin(db_->db(), Transaction::Kind::kRead);
  if (!txn) return {txn.error()};
  if (Status read = ReadDatabase(); !read) warnings.push_back(read.error());
  return warnings;
}

// Replaces a damaged database with one built from the rows still readable. The damaged file is
// copied aside, rows are salvaged into memory, a new file is made complete under another name, and
// only then are the old journal files removed and the new file renamed over the old one. A failing
// step sets unavailable_ and leaves no connection; memory may already hold the salvaged rows.
void ConfigStore::Recover(const std::string& problem, std::vector<std::string>& warnings) {
  const fs::path path = database_path();
  db_.reset();
  *image_ = FreshImage();
  // Without write access nothing can be set aside or rebuilt, so the store becomes unavailable.
  if (read_only_open || !StoreWriteProblem(data_dir_).empty()) {
    unavailable_ = "the store database " + path.string() + " is damaged (" + problem + ") and cannot be repaired here";
    warnings.push_back(unavailable_);
    return;
  }
  // The timestamp gives each repair a copy of its own.
  const fs::path aside = data_dir_ / (std::string(kStoreDatabaseFile) + ".damaged-" + Timestamp());
  std::error_code ec;
  fs::copy_file(path, aside, fs::copy_options::overwrite_existing, ec);
  // The write-ahead log is copied along, since committed changes may still live only there.
  if (!ec && fs::exists(path.string() + "-wal")) fs::copy_file(path.string() + "-wal", aside.string() + "-wal", ec);
  if (ec) {
    unavailable_ = "the store database " + path.string() + " is damaged (" + problem + ") and could not be copied aside: " + ec.message();
    warnings.push_back(unavailable_);
    return;
  }
  // What can still be read, row by row.
  profiles.clear();
  macros.clear();
  guns.clear();
  app_state = AppState{};
  // The rules too, when their rows can be read: their profiles are found again by name.
  std::optional<FollowRules> rules;
  // Opened read-only for salvage; if even that fails, memory stays empty and the repair below
  // makes a default profile.
  if (auto damaged = StoreDb::Open(path, /*read_only=*/true)) {
    SalvageRows(damaged->db(), Content(), device);
    FollowRules read;
    if (damaged->ReadRules(read)) rules = std::move(read);
  }
  // Counted before RepairCurrentProfile, which adds a default profile when none was salvaged; p ==
  // 0 selects the last part of the message below.
  const std::size_t p = profiles.size(), m = macros.size(), g = guns.size();
  std::vector<std::string> repairs;
  RepairCurrentProfile(repairs);
  // The repaired records go into the new file, so no further save is due.
  repair_ = false;
  // The new database is whole before the damaged one goes: on a full disk nothing is removed.
  const fs::path recovered = data_dir_ / (std::string(kStoreDatabaseFile) + ".recovered");
  // An empty from: a rebuilt store is not a migration.
  if (Status created = StoreDb::Create(recovered, Content(), ""); !created) {
    fs::remove(recovered, ec);
    unavailable_ = "the store database " + path.string() + " is damaged (" + problem + ") and could not be rebuilt: " +
                   created.error() + "; a copy is kept as " + aside.string();
    warnings.push_back(unavailable_);
    return;
  }
  // The old -wal and -shm belong to the damaged file and are removed before the rename, so they
  // are not paired with the rebuilt one.
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(path.string() + suffix, ec);
  fs::rename(recovered, path, ec);
  // The folder is synced so the rename itself lasts; if that fails the store is left unavailable.
  if (ec || !SyncFolder(data_dir_)) {
    unavailable_ = "the rebuilt store could not be put in place of " + path.string() + (ec ? ": " + ec.message() : "");
    warnings.push_back(unavailable_);
    return;
  }
  warnings.push_back("the store database was damaged (" + problem + "); it is kept as " + aside.string() + ". Recovered " +
                     std::to_string(p) + " profiles, " + std::to_string(m) + " macro library entries and " +
                     std::to_string(g) + " recoil library entries" +
                     (p == 0 ? "; no profile could be read, so a new one was made" : ""));
  auto opened = StoreDb::Open(path, false);
  if (!opened) {
    unavailable_ = opened.error();
    warnings.push_back(unavailable_);
    return;
  }
  db_ = std::make_unique<StoreDb>(std::move(*opened));
  // Rules name profiles by row id and the rebuilt file numbers its rows anew, so each id is looked
  // up again by the saved profile name; an id of 0 stays 0 and a name not found becomes 0.
  if (rules && (!rules->rules.empty() || rules->fallback)) {
    const auto row_of = [&](std::int64_t& id, const std::u16string& name) {
      if (id == 0) return;
      auto row = db_->FindProfileRow(ToUtf8(name));
      id = row ? row->id : 0;
    };
    auto txn = Transaction::Begin(db_->db(), Transaction::Kind::kWrite);
    Status kept = txn ? Status{} : Status{Error{txn.error()}};
    if (kept) {
      for (FollowRule& rule : rules->rules) row_of(rule.profile, rule.profile_name);
      if (rules->fallback) row_of(*rules->fallback, rules->fallback_name);
      kept = db_->WriteRules(*rules);
    }
    if (kept) kept = txn->Commit();
    // Losing the rules is only a warning: the recovered profiles are already in place.
    if (!kept) warnings.push_back("the rules of following the application could not be kept: " + kept.error());
  }
}

std::string ConfigStore::read_only_reason() const {
  std::lock_guard lock(mutex_);
  // Unavailability outranks a read-only reason, since an unavailable store cannot even be read.
  return !unavailable_.empty() ? unavailable_ : read_only_;
}

std::string ConfigStore::unavailable_reason() const {
  std::lock_guard lock(mutex_);
  return unavailable_;
}

std::string ConfigStore::migrated_from() const {
  std::lock_guard lock(mutex_);
  return migrated_from_;
}

// Taken under the connection's lock, the one guarding the image.
std::int64_t ConfigStore::generation() const {
  std::lock_guard lock(db_mutex_);
  return image_->generation;
}

// Writes the records in the old file format; they are copied under the records' lock and written
// after it is released, so edits are not held up by the disk.
Status ConfigStore::ExportLegacy(const fs::path& dir) const {
  LegacyStore out;
  {
    std::lock_guard lock(mutex_);
    if (!unavailable_.empty()) return Error{"the store cannot be read: " + unavailable_};
    out.app_state = app_state;
    out.profiles = profiles.records();
    out.macros = macros.records();
    out.guns = guns.records();
  }
  std::error_code ec;
  // Refused in the store's own folder or beside another database; an error from equivalent, such
  // as a missing folder, counts as a different folder.
  if (fs::equivalent(dir, data_dir_, ec)) return Error{"the old files are written to another folder than the store's"};
  if (fs::exists(dir / kStoreDatabaseFile, ec)) return Error{dir.string() + " holds a store database; choose another folder"};
  return WriteLegacyStore(dir, out);
}

// Makes memory usable: an empty list gets one default profile, and an out-of-range current number
// becomes 0. repair_ marks that memory now differs from the database, so SaveStaged writes even
// with nothing staged. E.g. three profiles and current 5 give a warning and select profile 0.
void ConfigStore::RepairCurrentProfile(std::vector<std::string>& warnings) {
  if (profiles.empty()) {
    ProfileRecord record{};
    BuildDefaultProfile(record, device);
    SetText(record.name, NextProfileName());
    profiles.push_back(record);
    repair_ = true;
  }
  const int count = static_cast<int>(profiles.size());
  if (app_state.current_profile >= 0 && app_state.current_profile < count) return;
  warnings.push_back("current profile " + std::to_string(app_state.current_profile) + " does not exist; the first " +
                     "profile is selected");
  app_state.current_profile = 0;
  repair_ = true;
}

// Applies each staged edit again, in the order staged, to memory just rebuilt from the image.
void ConfigStore::ReplayStaged() {
  for (const StoreChange& change : staged_) change(*this);
}

// Applies the edit to memory at once under the records' lock and keeps it for SaveStaged and for
// replay after an outside change; the first argument is not used here. on_staged runs after the
// lock is released.
void ConfigStore::Stage(unsigned, StoreChange change) {
  {
    std::lock_guard lock(mutex_);
    change(*this);
    staged_.push_back(std::move(change));
  }
  if (on_staged) on_staged();
}

bool ConfigStore::HasStaged() const {
  std::lock_guard lock(mutex_);
  return !staged_.empty();
}

// The wait policy is held by StoreDb, not by this store, so every store reads the same value.
void ConfigStore::SetBusyWait(int wait_ms, std::function<void()> waiting) { StoreDb::SetBusyPolicy({wait_ms, std::move(waiting)}); }
int ConfigStore::busy_wait_ms() { return StoreDb::busy_policy().wait_ms; }

namespace {

// Turns a locked or busy error into advice to retry, naming the wait: 5000 ms gives "for 5 s", 500
// ms just "is changing it". Any other error is reported as a failed save.
Error BusyOr(const std::string& why) {
  if (why.find("locked") != std::string::npos || why.find("busy") != std::string::npos)
    return Error{"the store is busy: another program " +
                 (StoreDb::busy_policy().wait_ms < 1000
                      ? std::string("is changing it")
                      : "has been changing it for " + std::to_string(StoreDb::busy_policy().wait_ms / 1000) + " s") +
                 "; nothing was saved, try again"};
  return Error{"the store could not be saved: " + why};
}

}  // namespace

// Writes one change now. An unopened store is opened first; the open's warnings are dropped, as
// CommitLocked refuses an unavailable or read-only store with the reason.
Status ConfigStore::Commit(unsigned, StoreChange change) {
  std::lock_guard db_lock(db_mutex_);
  std::lock_guard guard(mutex_);
  if (!opened_) (void)OpenLocked();
  return CommitLocked(change);
}

// Runs with both locks held. In one write transaction it refreshes the image, rebuilds memory when
// another program wrote meanwhile, applies change and writes memory back, so staged edits already
// in memory are saved with it. Any failure rolls back and returns memory to what is stored.
Status ConfigStore::CommitLocked(const StoreChange& change) {
  if (!unavailable_.empty()) return Error{"the store cannot be read: " + unavailable_};
  if (!read_only_.empty() || !db_) return Error{"the store is read-only and was not saved: " + read_only_};
  auto txn = Transaction::Begin(db_->db(), Transaction::Kind::kWrite);
  if (!txn) return BusyOr(txn.error());
  // The rollback comes first, because the fresh read below needs its own read transaction; staged
  // edits and the repair flag are dropped along with the failed write.
  const auto revert = [&](Error error) -> Status {
    txn->Rollback();
    staged_.clear();
    repair_ = false;
    *image_ = FreshImage();
    if (auto again = Transaction::Begin(db_->db(), Transaction::Kind::kRead)) (void)ReadDatabase();
    return error;
  };
  const std::int64_t before = image_->generation;
  if (Status read = db_->Refresh(*image_); !read) return revert(Error{read.error()});
  // A new generation means another program wrote: memory is rebuilt from the image, staged edits
  // are replayed on top, and the current profile is repaired unless one profile alone is loaded.
  if (image_->generation != before || rebuild_memory_) {
    RebuildContent(*image_, Content());
    rebuild_memory_ = false;
    ReplayStaged();
    std::vector<std::string> ignored;
    if (!one_profile) RepairCurrentProfile(ignored);
  }
  if (change) {
    // on_change_begins fires only when there is a change, after memory is up to date.
    if (on_change_begins) on_change_begins();
    change(*this);
  }
  if (Status saved = db_->Write(*image_, Content()); !saved) return revert(BusyOr(saved.error()));
  // before_commit_hook can still cancel after the rows are written and before the commit makes
  // them last.
  if (before_commit_hook && !before_commit_hook()) return revert(Error{"the save was abandoned"});
  if (Status done = txn->Commit(); !done) return revert(BusyOr(done.error()));
  // The staged edits are now in the file, so none remain to replay.
  staged_.clear();
  repair_ = false;
  return {};
}

// Saves the staged edits from the saving thread. It holds the connection's lock throughout but the
// records' lock only briefly: to count the batch, to copy memory into a scratch store, and to drop
// the saved edits at the end. Reports whether anything was saved and whether another program had
// written meanwhile.
StagedSave ConfigStore::SaveStaged() {
  StagedSave result;
  std::lock_guard db_lock(db_mutex_);
  std::size_t batch_size = 0;
  {
    std::lock_guard guard(mutex_);
    // Nothing staged and no repair pending: result is returned as built.
    if (staged_.empty() && !repair_) return result;
    if (!unavailable_.empty() || !read_only_.empty() || !db_) {
      result.status = Error{"the store is read-only and was not saved: " + (unavailable_.empty() ? read_only_ : unavailable_)};
      return result;
    }
    // Only the edits staged up to here are dropped after the save; later ones wait for the next.
    batch_size = staged_.size();
  }
  auto txn = Transaction::Begin(db_->db(), Transaction::Kind::kWrite);
  if (!txn) {
    result.status = BusyOr(txn.error());
    return result;
  }
  // The stored generation, read inside the write transaction, tells whether memory still matches
  // the image.
  auto generation = db_->Generation();
  if (!generation) {
    result.status = Error{generation.error()};
    return result;
  }
  // From here on the records' lock is free: the editing thread never waits for the disk.
  ConfigStore scratch(data_dir_, device);
  {
    std::lock_guard guard(mutex_);
    // Without an outside change, memory already includes every staged edit and is copied whole.
    // Otherwise scratch gets the staged edits and what replaying them reads, the template and base
    // name, and its records come from the fresh image.
    result.outside_change = *generation != image_->generation || rebuild_memory_;
    if (!result.outside_change) {
      scratch.app_state = app_state;
      scratch.profiles = profiles;
      scratch.macros = macros;
      scratch.guns = guns;
    } else {
      scratch.profile_template = profile_template;
      scratch.profile_base_name = profile_base_name;
      scratch.staged_ = staged_;
    }
  }
  // The image is only touched under the connection's lock, which this thread holds.
  if (result.outside_change) {
    if (Status read = db_->Refresh(*image_); !read) {
      *image_ = FreshImage();
      result.status = Error{read.error()};
      return result;
    }
    // scratch is never opened; it only holds records built from the image with the staged edits
    // replayed on them.
    RebuildContent(*image_, scratch.Content());
    scratch.ReplayStaged();
  }
  result.status = db_->Write(*image_, scratch.Content());
  if (result.status && before_commit_hook && !before_commit_hook()) result.status = Error{"the save was abandoned"};
  if (result.status) result.status = txn->Commit();
  if (!result.status) {
    *image_ = FreshImage();  // read afresh by the editing thread's revert
    result.status = BusyOr(result.status.error());
    return result;  // the editing thread reverts to what is stored
  }
  result.saved_any = true;
  std::lock_guard guard(mutex_);
  // min keeps the erase inside a list shorter than the batch counted earlier.
  staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(std::min(batch_size, staged_.size())));
  repair_ = false;
  // A record a repair added got its row in the copy: memory learns it, or the next save would
  // add the record a second time.
  if (!result.outside_change) {
    // Copies row ids into memory for records that were new, matched by position; when the sizes
    // differ, memory changed meanwhile and nothing is copied.
    const auto learn = [](auto& mine, const auto& saved) {
      if (mine.size() != saved.size()) return;
      for (std::size_t i = 0; i < mine.size(); ++i)
        if (mine.id(i) == 0) mine.set_id(i, saved.id(i));
    };
    learn(profiles, scratch.profiles);
    learn(macros, scratch.macros);
    learn(guns, scratch.guns);
  }
  // After an outside change memory is older than the image: the editing thread's
  // ReloadIfChanged rebuilds it (with the edits staged since) from the image.
  if (result.outside_change) rebuild_memory_ = true;
  return result;
}

// Rebuilds memory when the database changed since the image was read. With wait false the editing
// thread gives up at once instead of waiting behind a save. Returns 0 when nothing changed or no
// database is open, and kAllStoreFiles when memory was rebuilt, with staged edits replayed so they
// stay visible.
Result<unsigned> ConfigStore::ReloadIfChanged(bool wait) {
  std::unique_lock db_lock(db_mutex_, std::defer_lock);
  if (wait)
    db_lock.lock();
  else if (!db_lock.try_lock())
    return Error{"the store is being saved"};
  std::lock_guard guard(mutex_);
  if (!db_) return 0u;
  auto txn = Transaction::Begin(db_->db(), Transaction::Kind::kRead);
  if (!txn) return Error{txn.error()};
  const std::int64_t before = image_->generation;
  if (Status read = db_->Refresh(*image_); !read) {
    *image_ = FreshImage();
    // A failed refresh leaves the image empty, so memory must be rebuilt on the next reload that
    // succeeds.
    rebuild_memory_ = true;
    return Error{read.error()};
  }
  if (image_->generation == before && !rebuild_memory_) return 0u;
  RebuildContent(*image_, Content());
  rebuild_memory_ = false;
  ReplayStaged();
  std::vector<std::string> ignored;
  if (!one_profile) RepairCurrentProfile(ignored);
  return static_cast<unsigned>(kAllStoreFiles);
}

// Tells by device and inode whether the file at the database path is still the one opened, and
// reopens when it is not; a missing file counts as not replaced. Checked first under the records'
// lock alone, then again under both locks before reopening, as the file may change while the
// connection's lock is awaited.
Result<bool> ConfigStore::ReopenIfReplaced(std::vector<std::string>* warnings) {
  const fs::path path = database_path();
  const auto replaced = [&]() -> Result<bool> {
    if (!opened_) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return false;
      return Error{"the store database " + path.string() + " cannot be looked at: " + std::strerror(errno)};
    }
    return st.st_dev != opened_dev_ || st.st_ino != opened_ino_;
  };
  {
    // Looked at under the records' lock alone: a save in progress is not waited for.
    std::lock_guard guard(mutex_);
    if (auto differs = replaced(); !differs || !*differs) return differs;
  }
  std::lock_guard db_lock(db_mutex_);
  std::lock_guard guard(mutex_);
  if (auto differs = replaced(); !differs || !*differs) return differs;
  // Edits not saved yet name rows of the database that was replaced: they are not made on
  // another one, where the same row may be another profile.
  const bool dropped = !staged_.empty();
  std::vector<std::string> said = OpenLocked();
  if (dropped) said.insert(said.begin(), "the store was replaced by another program; the last edit was not saved");
  if (warnings) warnings->insert(warnings->end(), said.begin(), said.end());
  if (!unavailable_.empty()) return Error{unavailable_};
  return true;
}

// Callers already hold the connection's lock; only the records' lock is added, as OpenLocked needs
// both.
Status ConfigStore::OpenForRules() {
  if (!opened_) {
    std::lock_guard guard(mutex_);
    (void)OpenLocked();
  }
  if (!unavailable_.empty()) return Error{"the store cannot be read: " + unavailable_};
  return {};
}

Result<FollowRules> ConfigStore::ReadRules() {
  std::lock_guard db_lock(db_mutex_);
  if (Status open = OpenForRules(); !open) return Error{open.error()};
  // Open but with no connection, as with old files shown read-only: there are no rules.
  if (!db_) return FollowRules{};
  auto txn = Transaction::Begin(db_->db(), Transaction::Kind::kRead);
  if (!txn) return Error{txn.error()};
  FollowRules rules;
  if (Status s = db_->ReadRules(rules); !s) return Error{s.error()};
  return rules;
}

Status ConfigStore::ChangeRules(const std::function<Status(FollowRules&, const FindRuleProfile&)>& change) {
  std::lock_guard db_lock(db_mutex_);
  if (Status open = OpenForRules(); !open) return open;
  if (!read_only_.empty() || !db_) return Error{"the store is read-only and was not saved: " + read_only_};
  auto txn = Transaction::Begin(db_->db(), Transaction::Kind::kWrite);
  if (!txn) return BusyOr(txn.error());
  FollowRules rules;
  if (Status s = db_->ReadRules(rules); !s) return Error{s.error()};
  const FollowRules before = rules;
  // find takes a profile number or a name and returns its row id and stored name; a row id of 0
  // means no such profile.
  const FindRuleProfile find = [&](std::string_view number_or_name) -> Result<RuleProfile> {
    auto row = db_->FindProfileRow(number_or_name);
    if (!row) return Error{row.error()};
    if (row->id == 0) return Error{"there is no profile " + std::string(number_or_name)};
    auto name = db_->ProfileName(row->id);
    if (!name) return Error{name.error()};
    return RuleProfile{row->id, FromUtf8(name->value_or(std::string()))};
  };
  if (Status s = change(rules, find); !s) return s;
  // Unchanged rules return without writing or committing.
  if (rules == before) return {};  // nothing differs: nothing is written
  if (Status s = db_->WriteRules(rules); !s) return BusyOr(s.error());
  if (Status done = txn->Commit(); !done) return BusyOr(done.error());
  return {};
}

// Drops staged edits and any pending repair and reads memory back from the database; with no
// connection there is nothing to read.
Status ConfigStore::RevertToDisk() {
  std::lock_guard db_lock(db_mutex_);
  std::lock_guard guard(mutex_);
  staged_.clear();
  repair_ = false;
  if (!db_) return {};
  *image_ = FreshImage();
  auto txn = Transaction::Begin(db_->db(), Transaction::Kind::kRead);
  if (!txn) return Error{txn.error()};
  return ReadDatabase();
}

// 0 for a position out of range; 0 is also the id of a record not stored yet.
std::int64_t ConfigStore::ProfileId(int position) const {
  return position >= 0 && static_cast<std::size_t>(position) < profiles.size() ? profiles.id(static_cast<std::size_t>(position)) : 0;
}
std::int64_t ConfigStore::MacroId(int position) const {
  return position >= 0 && static_cast<std::size_t>(position) < macros.size() ? macros.id(static_cast<std::size_t>(position)) : 0;
}
std::int64_t ConfigStore::GunId(int position) const {
  return position >= 0 && static_cast<std::size_t>(position) < guns.size() ? guns.id(static_cast<std::size_t>(position)) : 0;
}

// Loads the pattern for new profiles. A missing file gives the built-in defaults named Default; a
// read error leaves an empty template and returns the error. The bytes are fitted to exactly
// ProfileRecord::kSize: a short file is padded with zeros and a longer one cut.
std::vector<std::string> ConfigStore::LoadTemplate(const fs::path& pbin) {
  profile_template = ProfileRecord{};
  auto read = ReadWholeFile(pbin);
  if (!read) return {read.error()};
  if (!read->exists) {
    // Without a template new profiles still need buttons and DPI levels: the built-in defaults.
    BuildDefaultProfile(profile_template, device);
    SetText(profile_template.name, u"Default");
    return {"template profile " + pbin.string() + " is missing; new profiles get the built-in defaults"};
  }
  std::vector<std::uint8_t> bytes = std::move(read->bytes);
  const bool short_file = bytes.size() < ProfileRecord::kSize;
  bytes.resize(ProfileRecord::kSize, 0);
  profile_template = Decode<ProfileRecord>(std::span<const std::uint8_t, ProfileRecord::kSize>(bytes.data(), bytes.size()));
  ClampCounts(profile_template);
  // The template may have been made for another model of the database.
  FitProfileToDevice(profile_template, device);
  if (short_file) return {"template profile " + pbin.string() + " is shorter than a profile; the rest is zero"};
  return {};
}

// The hint position is tried first, then the whole list; names compare with EqualsNoCase. nullptr
// when none matches.
ProfileRecord* ConfigStore::FindProfile(std::u16string_view name, int hint) {
  if (hint >= 0 && static_cast<std::size_t>(hint) < profiles.size() &&
      EqualsNoCase(GetText(profiles[static_cast<std::size_t>(hint)].name), name))
    return &profiles[static_cast<std::size_t>(hint)];
  for (ProfileRecord& p : profiles)
    if (EqualsNoCase(GetText(p.name), name)) return &p;
  return nullptr;
}

void ConfigStore::EditProfile(int index, std::function<void(ProfileRecord&)> edit) {
  EditProfileWith(index, [edit = std::move(edit)](ConfigStore&, ProfileRecord& p) { edit(p); });
}

// Queues an edit of the profile at index. Its name and row id are read now, under the lock, so the
// edit finds the same profile when replayed after another program's changes.
void ConfigStore::EditProfileWith(int index, std::function<void(ConfigStore&, ProfileRecord&)> edit) {
  std::u16string name;
  std::int64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= profiles.size()) return;
    name = GetText(profiles[static_cast<std::size_t>(index)].name);
    id = profiles.id(static_cast<std::size_t>(index));
  }
  // Made again on what another process stored meanwhile: the profile is found by its row,
  // so a rename there does not lose the edit; one not stored yet is found by its name.
  Stage(kProfilesFileBit, [name, index, id, edit = std::move(edit)](ConfigStore& s) {
    const int at = s.ProfilePosition(id);
    // A stored profile whose row has gone is left alone: the edit is dropped rather than applied
    // to whatever took its name or place.
    ProfileRecord* p = at >= 0 ? &s.profiles[static_cast<std::size_t>(at)] : id == 0 ? s.FindProfile(name, index) : nullptr;
    if (p) edit(s, *p);
  });
}

void ConfigStore::EditCurrentProfile(std::function<void(ProfileRecord&)> edit) {
  EditCurrentProfileWith([edit = std::move(edit)](ConfigStore&, ProfileRecord& p) { edit(p); });
}

void ConfigStore::EditCurrentProfileWith(std::function<void(ConfigStore&, ProfileRecord&)> edit) {
  int current = 0;
  {
    std::lock_guard lock(mutex_);
    if (profiles.empty()) return;
    (void)CurrentProfile();  // brings an out-of-range number back to the first profile
    current = current_profile();
  }
  // The current number is fixed when the edit is staged; selecting another profile later does not
  // redirect it.
  EditProfileWith(current, std::move(edit));
}

// ---------------------------------------------------------------- current profile

ProfileRecord& ConfigStore::CurrentProfile() {
  // A debug build stops here; otherwise a default profile is added so a reference can still be
  // returned.
  if (profiles.empty()) {
    assert(false && "no profile loaded");
    profiles.emplace_back();
    BuildDefaultProfile(profiles.back(), device);
  }
  // A negative or too-large number goes back to the first profile, e.g. -1 or 7 with three
  // profiles gives 0.
  if (app_state.current_profile < 0 || static_cast<std::size_t>(app_state.current_profile) >= profiles.size())
    app_state.current_profile = 0;
  return profiles[static_cast<std::size_t>(app_state.current_profile)];
}

const ProfileRecord& ConfigStore::CurrentProfile() const {
  assert(!profiles.empty());
  // A negative number turns into a huge index here, so it too falls to the first profile, without
  // changing app_state.
  const auto index = static_cast<std::size_t>(app_state.current_profile);
  return index < profiles.size() ? profiles[index] : profiles.front();
}

void ConfigStore::SelectProfile(int index) {
  // An out-of-range index asserts in a debug build and is ignored otherwise.
  assert(index >= 0 && static_cast<std::size_t>(index) < profiles.size());
  if (index < 0 || static_cast<std::size_t>(index) >= profiles.size()) return;
  app_state.current_profile = index;
}

ProfileRecord ConfigStore::SnapshotCurrentProfile() const {
  std::lock_guard lock(mutex_);
  // A copy taken under the lock, which the caller may keep while others edit; the const overload
  // never changes app_state.
  return CurrentProfile();
}

// ---------------------------------------------------------------- positions and names

MacroRecord* ConfigStore::MacroAt(int position) { return const_cast<MacroRecord*>(ItemAt(macros, position)); }
const MacroRecord* ConfigStore::MacroAt(int position) const { return ItemAt(macros, position); }
GunRecord* ConfigStore::GunAt(int position) { return const_cast<GunRecord*>(ItemAt(guns, position)); }
const GunRecord* ConfigStore::GunAt(int position) const { return ItemAt(guns, position); }

bool ConfigStore::ProfileNameExists(std::u16string_view name) const {
  // Names compare with EqualsNoCase.
  return std::any_of(profiles.begin(), profiles.end(),
                     [name](const ProfileRecord& p) { return EqualsNoCase(GetText(p.name), name); });
}


// ---------------------------------------------------------------- profiles

std::u16string ConfigStore::NextProfileName() const {
  // Starts from profile_base_name and the count plus one: with base Profile and two profiles the
  // first try is Profile3. Each check uses the truncated form, so a name that clashes only after
  // truncation counts as taken.
  std::u16string candidate = profile_base_name + FromUtf8(std::to_string(profiles.size() + 1));
  // Suffixes accumulate on purpose: a taken "Profile3" tries "Profile3_1", then "Profile3_1_2".
  for (int k = 1; ProfileNameExists(Truncated(candidate)); ++k) {
    candidate += u'_';
    candidate += FromUtf8(std::to_string(k));
  }
  return Truncated(candidate);
}

Status ConfigStore::CreateDefaultProfile() {
  // Made inside Commit, so the name is chosen from the records as they are after any outside
  // change.
  return Commit(kProfilesFileBit, [](ConfigStore& s) {
    ProfileRecord record{};
    BuildDefaultProfile(record, s.device);
    SetText(record.name, s.NextProfileName());
    s.profiles.push_back(record);
  });
}

// ---------------------------------------------------------------- library links

bool ConfigStore::SyncMacroIntoProfiles(int m, int current, bool reset) {
  if (m < 0) return false;  // -1 is "no macro": it must never match the unassigned bindings
  const bool exists = static_cast<std::size_t>(m) < macros.size();
  // Each binding linked to m either takes the macro's actions, loop count and name, with the
  // action count capped at kMaxMacroActions, or, on reset or when m is past the end, falls back to
  // its slot's default function; the link itself is kept.
  return ForEachLinkedBinding(profiles, &ButtonBinding::macro_index, m, current, [&](ButtonBinding& b, std::size_t s) {
    if (!reset && exists) {
      const MacroRecord& macro = macros[static_cast<std::size_t>(m)];
      b.item_count = std::min<std::uint16_t>(macro.action_count, kMaxMacroActions);
      b.macro_actions = macro.actions;
      b.item_param = macro.loop_count;
      b.item_name = macro.name;
    } else {
      b.function = SlotDefaultFunction(s);
    }
  });
}

bool ConfigStore::SyncGunIntoProfiles(int g, int current, bool reset) {
  if (g < 0) return false;
  const bool exists = static_cast<std::size_t>(g) < guns.size();
  if (!reset && !exists) return false;  // a gun that is gone leaves every binding as it is
  // On reset each linked binding gets its slot's default function; otherwise it takes the gun's
  // steps, parameter and name, with the step count capped at kMaxGunSteps.
  return ForEachLinkedBinding(profiles, &ButtonBinding::gun_index, g, current, [&](ButtonBinding& b, std::size_t s) {
    if (reset) {
      b.function = SlotDefaultFunction(s);
      return;
    }
    const GunRecord& gun = guns[static_cast<std::size_t>(g)];
    b.item_count = std::min<std::uint8_t>(gun.bullet_count, kMaxGunSteps);
    b.gun_steps = gun.steps;
    b.item_param = gun.gun_param;
    b.item_name = gun.name;
  });
}

// True when a binding of profile current playing this macro had to change function.
bool ConfigStore::RemoveMacro(int position, int current) {
  return RemoveItem(macros, profiles, &ButtonBinding::macro_index, kFunctionMacro, position, current);
}

bool ConfigStore::RemoveGun(int position, int current) {
  return RemoveItem(guns, profiles, &ButtonBinding::gun_index, kFunctionGun, position, current);
}

// Removes every macro whose folder matches by EqualsNoCase, in one commit, and reports whether the
// current profile lost a binding. The loop runs from the end, so each removal shifts only entries
// already checked.
LibraryChange ConfigStore::DeleteMacroFolder(std::u16string_view folder, int current) {
  LibraryChange change;
  change.saved = Commit(kMacrosFileBit | kProfilesFileBit, [name = std::u16string(folder), current, &change](ConfigStore& s) {
    change.current_profile_touched = false;  // replayed on a fresh store: the last pass counts
    for (int i = static_cast<int>(s.macros.size()) - 1; i >= 0; --i) {
      if (EqualsNoCase(GetText(s.macros[static_cast<std::size_t>(i)].folder), name))
        change.current_profile_touched |= s.RemoveMacro(i, current);
    }
  });
  return change;
}

LibraryChange ConfigStore::DeleteGunFolder(std::u16string_view folder, int current) {
  LibraryChange change;
  change.saved = Commit(kGunsFileBit | kProfilesFileBit, [name = std::u16string(folder), current, &change](ConfigStore& s) {
    change.current_profile_touched = false;
    // The same backward walk as for macros, so removals never shift an entry still to be checked.
    for (int i = static_cast<int>(s.guns.size()) - 1; i >= 0; --i) {
      if (EqualsNoCase(GetText(s.guns[static_cast<std::size_t>(i)].folder), name))
        change.current_profile_touched |= s.RemoveGun(i, current);
    }
  });
  return change;
}

}  // namespace mw
