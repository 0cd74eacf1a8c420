#include "store/store_db.h"

#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>

#include "catalogue/device_settings.h"
#include "catalogue/profile_defaults.h"
#include "config/store_files.h"
#include "config/text.h"

namespace mw {
namespace fs = std::filesystem;
namespace {

// The tables in the order their references need: profiles and the libraries, then what
// refers to them.
constexpr const char* kSchemaHead = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE profiles(
  id INTEGER PRIMARY KEY,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  settings BLOB NOT NULL,
  rev INTEGER NOT NULL);
)sql";

constexpr const char* kSchemaTail = R"sql(
CREATE TABLE buttons(
  id INTEGER PRIMARY KEY,
  profile INTEGER NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,
  slot INTEGER NOT NULL CHECK (slot BETWEEN 0 AND 31),
  binding BLOB NOT NULL,
  macro INTEGER REFERENCES macros(id) ON DELETE SET NULL,
  gun INTEGER REFERENCES guns(id) ON DELETE SET NULL,
  UNIQUE (profile, slot));
CREATE INDEX buttons_macro ON buttons(macro);
CREATE INDEX buttons_gun ON buttons(gun);
CREATE TABLE state(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  generation INTEGER NOT NULL,
  current_profile INTEGER REFERENCES profiles(id) ON DELETE SET NULL,
  reserved INTEGER NOT NULL);
CREATE TABLE rules(
  id INTEGER PRIMARY KEY,
  position INTEGER NOT NULL,
  app_id TEXT NOT NULL DEFAULT '',
  executable TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  profile INTEGER REFERENCES profiles(id) ON DELETE SET NULL);
)sql";

// Both libraries keep one layout: a folder entry or an item, unique within its folder.
std::string LibraryTable(const char* table) {
  return std::string("CREATE TABLE ") + table + R"sql((
  id INTEGER PRIMARY KEY,
  position INTEGER NOT NULL,
  is_folder INTEGER NOT NULL,
  folder TEXT NOT NULL,
  name TEXT NOT NULL,
  folder_key TEXT NOT NULL,
  name_key TEXT NOT NULL,
  record BLOB NOT NULL,
  rev INTEGER NOT NULL,
  UNIQUE (is_folder, folder_key, name_key));
)sql";
}

// Positions leave room, so an append or a removal never renumbers the rows after it.
constexpr std::int64_t kPositionStep = 1024;
constexpr std::size_t kSettingsSize = offsetof(ProfileRecord, buttons);

template <class Rec>
constexpr const char* TableOf() {
  return std::is_same_v<Rec, MacroRecord> ? "macros" : "guns";
}

template <class Rec>
const char* ItemWord() {
  return std::is_same_v<Rec, MacroRecord> ? "macro" : "recoil pattern";
}

template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

ButtonBinding Unlinked(ButtonBinding b) {
  b.macro_index = -1;
  b.gun_index = -1;
  return b;
}

std::vector<std::uint8_t> SettingsBytes(const ProfileRecord& p) {
  std::vector<std::uint8_t> bytes = EncodeToBytes(p);
  bytes.resize(kSettingsSize);
  return bytes;
}

Error Damaged(const std::string& what) { return Error{"the store database is damaged: " + what}; }

// A record read straight into its place: on a little-endian host one copy of the bytes.
template <class Rec>
void DecodeInto(std::span<const std::uint8_t> blob, Rec& out) {
  if constexpr (kLayoutIsNative)
    std::memcpy(static_cast<void*>(&out), blob.data(), Rec::kSize);
  else
    out = Decode<Rec>(std::span<const std::uint8_t, Rec::kSize>(blob.data(), Rec::kSize));
}

template <class Rec>
Result<Rec> DecodeBlob(std::span<const std::uint8_t> blob, const char* table, std::int64_t id) {
  if (blob.size() != Rec::kSize)
    return Damaged(std::string(table) + " row " + std::to_string(id) + " holds " + std::to_string(blob.size()) +
                   " bytes instead of " + std::to_string(Rec::kSize));
  Rec record = Decode<Rec>(std::span<const std::uint8_t, Rec::kSize>(blob.data(), Rec::kSize));
  if constexpr (!std::is_same_v<Rec, ButtonBinding>) ClampCounts(record);
  return record;
}

// Rows come in the order of their ids, which is nearly always their order: sorted here, in
// place only when they are not (SQLite would sort whole rows, records and all).
template <class Row>
void SortByPosition(std::vector<Row>& rows) {
  const auto before = [](const Row& a, const Row& b) { return a.position != b.position ? a.position < b.position : a.id < b.id; };
  if (!std::is_sorted(rows.begin(), rows.end(), before)) std::sort(rows.begin(), rows.end(), before);
}

template <class Rec>
Status RefreshLibrary(Database& db, std::vector<StoredItem<Rec>>& image, std::int64_t since) {
  const std::string sql = std::string("SELECT id, rev, position, CASE WHEN rev > ?1 THEN record END FROM ") +
                          TableOf<Rec>();
  auto stmt = db.Prepare(sql);
  if (!stmt) return Error{stmt.error()};
  std::unordered_map<std::int64_t, std::size_t> old;
  for (std::size_t i = 0; i < image.size(); ++i) old.emplace(image[i].id, i);
  std::vector<StoredItem<Rec>> next;
  if (auto count = db.QueryInt(std::string("SELECT count(*) FROM ") + TableOf<Rec>()))
    next.reserve(static_cast<std::size_t>(*count));
  stmt->Bind(1, since);
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Error{row.error()};
    if (!*row) break;
    StoredItem<Rec>& item = next.emplace_back();
    item.id = stmt->Int(0), item.rev = stmt->Int(1), item.position = stmt->Int(2);
    if (stmt->IsNull(3)) {
      const auto found = old.find(item.id);
      if (found == old.end()) return Damaged(std::string(TableOf<Rec>()) + " row " + std::to_string(item.id) + " was never read");
      item.record = image[found->second].record;
      continue;
    }
    const auto blob = stmt->Blob(3);
    if (blob.size() != Rec::kSize)
      return Damaged(std::string(TableOf<Rec>()) + " row " + std::to_string(item.id) + " holds " +
                     std::to_string(blob.size()) + " bytes instead of " + std::to_string(Rec::kSize));
    DecodeInto(blob, item.record);
    ClampCounts(item.record);
  }
  SortByPosition(next);
  image = std::move(next);
  return {};
}

// The buttons of every profile whose revision moved since `since`, in one pass.
Status ReadButtons(Database& db, std::unordered_map<std::int64_t, StoredProfile*>& changed, std::int64_t since) {
  if (changed.empty()) return {};
  auto stmt = db.Prepare(
      "SELECT b.profile, b.slot, b.binding, b.macro, b.gun FROM buttons b JOIN profiles p ON p.id = b.profile "
      "WHERE p.rev > ?1");
  if (!stmt) return Error{stmt.error()};
  stmt->Bind(1, since);
  std::unordered_map<std::int64_t, std::array<bool, kButtonSlots>> seen;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Error{row.error()};
    if (!*row) break;
    const auto found = changed.find(stmt->Int(0));
    if (found == changed.end()) continue;
    StoredProfile& profile = *found->second;
    const std::int64_t slot = stmt->Int(1);
    if (slot < 0 || slot >= static_cast<std::int64_t>(kButtonSlots)) return Damaged("a button of slot " + std::to_string(slot));
    const auto blob = stmt->Blob(2);
    if (blob.size() != ButtonBinding::kSize)
      return Damaged("a button of profile " + std::to_string(profile.id) + " holds " + std::to_string(blob.size()) + " bytes");
    const auto s = static_cast<std::size_t>(slot);
    ButtonBinding& b = profile.record.buttons[s];
    DecodeInto(blob, b);
    b.macro_index = -1;
    b.gun_index = -1;
    profile.macro[s] = stmt->IsNull(3) ? 0 : stmt->Int(3);
    profile.gun[s] = stmt->IsNull(4) ? 0 : stmt->Int(4);
    seen[profile.id][s] = true;
  }
  for (const auto& [id, profile] : changed) {
    const auto& slots = seen[id];
    for (std::size_t s = 0; s < kButtonSlots; ++s)
      if (!slots[s]) return Damaged("profile " + std::to_string(id) + " has no button " + std::to_string(s + 1));
  }
  return {};
}

Status RefreshProfiles(Database& db, std::vector<StoredProfile>& image, std::int64_t since, bool with_buttons,
                       std::int64_t only) {
  auto stmt = db.Prepare("SELECT id, rev, position, CASE WHEN rev > ?1 THEN settings END FROM profiles WHERE ?2 = 0 OR id = ?2");
  if (!stmt) return Error{stmt.error()};
  std::unordered_map<std::int64_t, std::size_t> old;
  for (std::size_t i = 0; i < image.size(); ++i) old.emplace(image[i].id, i);
  std::vector<StoredProfile> next;
  // A profile is 59 KB: the list is made large enough at once, never moved while it grows.
  if (only != 0)
    next.reserve(1);
  else if (auto count = db.QueryInt("SELECT count(*) FROM profiles"))
    next.reserve(static_cast<std::size_t>(*count));
  std::vector<std::size_t> fresh;  // positions in `next` read anew
  stmt->Bind(1, since).Bind(2, only);
  std::vector<std::uint8_t> whole;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Error{row.error()};
    if (!*row) break;
    const std::int64_t id = stmt->Int(0), rev = stmt->Int(1), position = stmt->Int(2);
    if (stmt->IsNull(3)) {
      const auto found = old.find(id);
      if (found == old.end()) return Damaged("profile row " + std::to_string(id) + " was never read");
      next.push_back(std::move(image[found->second]));
      next.back().position = position;
      continue;
    }
    const auto settings = stmt->Blob(3);
    if (settings.size() != kSettingsSize)
      return Damaged("profile row " + std::to_string(id) + " holds " + std::to_string(settings.size()) + " bytes of settings");
    StoredProfile& profile = next.emplace_back();
    profile.id = id, profile.rev = rev, profile.position = position;
    if constexpr (kLayoutIsNative) {
      std::memcpy(static_cast<void*>(&profile.record), settings.data(), kSettingsSize);  // the buttons stay zero
    } else {
      whole.assign(ProfileRecord::kSize, 0);
      std::memcpy(whole.data(), settings.data(), kSettingsSize);
      profile.record = Decode<ProfileRecord>(std::span<const std::uint8_t, ProfileRecord::kSize>(whole.data(), whole.size()));
    }
    for (ButtonBinding& b : profile.record.buttons) b.macro_index = b.gun_index = -1;  // links live in `macro`, `gun`
    fresh.push_back(next.size() - 1);
  }
  std::unordered_map<std::int64_t, StoredProfile*> changed;
  for (std::size_t i : fresh) changed.emplace(next[i].id, &next[i]);
  if (with_buttons)
    if (Status read = ReadButtons(db, changed, since); !read) return read;
  for (std::size_t i : fresh) ClampCounts(next[i].record);
  SortByPosition(next);
  image = std::move(next);
  return {};
}

std::string TextOf(const TextField& field) { return ToUtf8(GetText(field)); }

// Matches the records in `list` to the rows of `image` by id and deletes from `table` the rows
// no record kept. A record whose row is gone meanwhile, or a second copy of one, gets id 0: it
// becomes a new row. Gives where each row sits in `image`.
template <class Stored, class Rec>
Result<std::unordered_map<std::int64_t, std::size_t>> MatchRows(Database& db, const std::string& table,
                                                                 const std::vector<Stored>& image, RecordList<Rec>& list,
                                                                 std::size_t& writes) {
  std::unordered_map<std::int64_t, std::size_t> at;
  for (std::size_t i = 0; i < image.size(); ++i) at.emplace(image[i].id, i);
  std::vector<bool> kept(image.size(), false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto found = at.find(list.id(i));
    if (found == at.end() || kept[found->second])
      list.set_id(i, 0);
    else
      kept[found->second] = true;
  }
  auto del = db.Prepare("DELETE FROM " + table + " WHERE id = ?1");
  if (!del) return Error{del.error()};
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (kept[i]) continue;
    if (Status gone = del->Bind(1, image[i].id).Run(); !gone) return Error{gone.error()};
    ++writes;
  }
  return at;
}

template <class Rec>
Status WriteLibrary(Database& db, std::vector<StoredItem<Rec>>& image, RecordList<Rec>& list, std::int64_t rev,
                    std::size_t& writes) {
  const std::string table = TableOf<Rec>();
  auto matched = MatchRows(db, table, image, list, writes);
  if (!matched) return Error{matched.error()};
  const auto& at = *matched;
  auto ins = db.Prepare("INSERT INTO " + table +
                        " (position, is_folder, folder, name, folder_key, name_key, record, rev) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  auto upd = db.Prepare("UPDATE " + table +
                        " SET position = ?1, is_folder = ?2, folder = ?3, name = ?4, folder_key = ?5, name_key = ?6, "
                        "record = ?7, rev = ?8 WHERE id = ?9");
  if (!ins || !upd) return Error{db.Message()};

  std::vector<StoredItem<Rec>> next;
  next.reserve(list.size());
  std::int64_t previous = std::numeric_limits<std::int64_t>::min();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Rec& record = list[i];
    const std::int64_t id = list.id(i);
    const StoredItem<Rec>* old = id != 0 ? &image[at.at(id)] : nullptr;
    const std::int64_t base = previous == std::numeric_limits<std::int64_t>::min() ? 0 : previous + kPositionStep;
    const std::int64_t position = old && old->position > previous ? old->position : base;
    previous = position;
    if (old && old->position == position && SameBytes(old->record, record)) {
      next.push_back(std::move(image[at.at(id)]));
      continue;
    }
    const bool folder = record.is_folder != 0;
    const std::u16string folder_name = GetText(record.folder), item_name = folder ? u"" : GetText(record.name);
    Statement& stmt = old ? *upd : *ins;
    stmt.Bind(1, position)
        .Bind(2, std::int64_t{folder})
        .Bind(3, ToUtf8(folder_name))
        .Bind(4, TextOf(record.name))
        .Bind(5, NameKey(folder_name))
        .Bind(6, NameKey(item_name))
        .Bind(7, EncodeToBytes(record))
        .Bind(8, rev);
    if (old) stmt.Bind(9, id);
    if (Status written = stmt.Run(); !written) {
      if (db.LastWasUniqueViolation())
        return Error{folder ? "there is a folder called " + ToUtf8(folder_name) + " already"
                            : "the folder " + ToUtf8(folder_name) + " holds a " + ItemWord<Rec>() + " called " +
                                  ToUtf8(item_name) + " already"};
      return written;
    }
    ++writes;
    const std::int64_t row = old ? id : db.LastInsertId();
    list.set_id(i, row);
    next.push_back(StoredItem<Rec>{row, rev, position, record});
  }
  image = std::move(next);
  return {};
}

template <class Rec>
std::int64_t LinkId(const RecordList<Rec>& list, std::int32_t position) {
  if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return 0;
  return list.id(static_cast<std::size_t>(position));
}

// True when `record` is what `old` holds: its settings, and each binding but for its list
// positions, whose rows are compared instead.
bool Unchanged(const StoredProfile& old, const ProfileRecord& record, StoreContent content) {
  if (std::memcmp(&old.record, &record, kSettingsSize) != 0) return false;
  constexpr std::size_t kLinksAt = offsetof(ButtonBinding, gun_index), kLinksEnd = offsetof(ButtonBinding, repeat_mode);
  for (std::size_t s = 0; s < kButtonSlots; ++s) {
    const auto* a = reinterpret_cast<const std::uint8_t*>(&old.record.buttons[s]);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&record.buttons[s]);
    if (std::memcmp(a, b, kLinksAt) != 0 || std::memcmp(a + kLinksEnd, b + kLinksEnd, sizeof(ButtonBinding) - kLinksEnd) != 0)
      return false;
    if (old.macro[s] != LinkId(content.macros, record.buttons[s].macro_index) ||
        old.gun[s] != LinkId(content.guns, record.buttons[s].gun_index))
      return false;
  }
  return true;
}

Status WriteProfiles(Database& db, std::vector<StoredProfile>& image, StoreContent content, std::int64_t rev,
                     std::size_t& writes) {
  RecordList<ProfileRecord>& list = content.profiles;
  auto matched = MatchRows(db, "profiles", image, list, writes);
  if (!matched) return Error{matched.error()};
  const auto& at = *matched;
  auto ins = db.Prepare("INSERT INTO profiles (position, name, name_key, settings, rev) VALUES (?1, ?2, ?3, ?4, ?5)");
  auto upd = db.Prepare("UPDATE profiles SET position = ?1, name = ?2, name_key = ?3, settings = ?4, rev = ?5 WHERE id = ?6");
  auto add_button = db.Prepare("INSERT INTO buttons (profile, slot, binding, macro, gun) VALUES (?1, ?2, ?3, ?4, ?5)");
  auto set_button = db.Prepare("UPDATE buttons SET binding = ?3, macro = ?4, gun = ?5 WHERE profile = ?1 AND slot = ?2");
  if (!ins || !upd || !add_button || !set_button) return Error{db.Message()};

  // The usual change edits profiles where they stand: then the image is updated in place and
  // an unchanged profile (59 KB) is neither copied nor moved.
  bool in_place = list.size() == image.size();
  for (std::size_t i = 0; in_place && i < list.size(); ++i) in_place = list.id(i) == image[i].id;
  std::vector<StoredProfile> next;
  if (!in_place) next.reserve(list.size());
  std::int64_t previous = std::numeric_limits<std::int64_t>::min();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ProfileRecord& record = list[i];
    const std::int64_t id = list.id(i);
    const StoredProfile* old = id != 0 ? &image[at.at(id)] : nullptr;
    const std::int64_t base = previous == std::numeric_limits<std::int64_t>::min() ? 0 : previous + kPositionStep;
    const std::int64_t position = old && old->position > previous ? old->position : base;
    previous = position;
    if (old && old->position == position && Unchanged(*old, record, content)) {
      if (!in_place) next.push_back(std::move(image[at.at(id)]));
      continue;
    }
    StoredProfile now;
    now.id = id;
    now.position = position;
    now.record = record;
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      now.record.buttons[s] = Unlinked(record.buttons[s]);
      now.macro[s] = LinkId(content.macros, record.buttons[s].macro_index);
      now.gun[s] = LinkId(content.guns, record.buttons[s].gun_index);
    }
    std::array<bool, kButtonSlots> changed{};
    bool any = !old || old->position != now.position ||
               std::memcmp(&old->record, &now.record, kSettingsSize) != 0;
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      changed[s] = !old || !SameBytes(old->record.buttons[s], now.record.buttons[s]) || old->macro[s] != now.macro[s] ||
                   old->gun[s] != now.gun[s];
      any |= changed[s];
    }
    if (!any) {
      if (!in_place) next.push_back(std::move(image[at.at(id)]));
      continue;
    }
    const std::u16string name = GetText(record.name);
    Statement& stmt = old ? *upd : *ins;
    stmt.Bind(1, now.position).Bind(2, ToUtf8(name)).Bind(3, NameKey(name)).Bind(4, SettingsBytes(now.record)).Bind(5, rev);
    if (old) stmt.Bind(6, id);
    if (Status written = stmt.Run(); !written) {
      if (db.LastWasUniqueViolation()) return Error{"there is a profile called " + ToUtf8(name) + " already"};
      return written;
    }
    ++writes;
    now.id = old ? id : db.LastInsertId();
    now.rev = rev;
    list.set_id(i, now.id);
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      if (!changed[s]) continue;
      Statement& button = old ? *set_button : *add_button;
      button.Bind(1, now.id)
          .Bind(2, static_cast<std::int64_t>(s))
          .Bind(3, EncodeToBytes(now.record.buttons[s]))
          .BindRef(4, now.macro[s])
          .BindRef(5, now.gun[s]);
      if (Status written = button.Run(); !written) return written;
    }
    if (in_place)
      image[i] = std::move(now);
    else
      next.push_back(std::move(now));
  }
  if (!in_place) image = std::move(next);
  return {};
}

Status Configure(Database& db, bool read_only) {
  db.SetBusyTimeout(StoreDb::kBusyTimeoutMs);
  if (Status on = db.Exec("PRAGMA foreign_keys = ON"); !on) return on;
  // Pages are read from a mapping instead of a read call each.
  if (Status mapped = db.Exec("PRAGMA mmap_size = 268435456"); !mapped) return mapped;
  if (read_only) return {};
  // FULL: a change reported saved survives a power loss too.
  return db.Exec("PRAGMA synchronous = FULL");
}

}  // namespace

std::string NameKey(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldCase(c);
  return ToUtf8(folded);
}

Result<StoreDb> StoreDb::Open(const fs::path& path, bool read_only) {
  auto opened = OpenAs(path, read_only ? Database::Mode::kReadOnly : Database::Mode::kReadWrite);
  if (opened || !read_only) return opened;
  // A folder that cannot be written holds no shared-memory file for the log: with no log
  // left behind by a crash, nothing can change the file, and it is read as it is.
  std::error_code ec;
  const auto log = fs::file_size(path.string() + "-wal", ec);
  if (!ec && log > 0) return opened;
  auto immutable = OpenAs(path, Database::Mode::kImmutable);
  return immutable ? std::move(immutable) : std::move(opened);
}

Result<StoreDb> StoreDb::OpenAs(const fs::path& path, Database::Mode mode) {
  const bool read_only = mode == Database::Mode::kReadOnly || mode == Database::Mode::kImmutable;
  auto db = Database::Open(path, mode);
  if (!db) return Error{db.error()};
  StoreDb store;
  store.db_ = std::move(*db);
  store.read_only_ = read_only;
  if (Status configured = Configure(store.db_, read_only); !configured)
    return Error{path.string() + " cannot be used: " + configured.error()};
  auto schema = store.db_.Prepare("SELECT value FROM meta WHERE key = 'schema'");
  if (!schema) return Error{path.string() + " cannot be read as this program's store: " + schema.error()};
  auto row = schema->Step();
  if (!row) return Error{path.string() + " cannot be read: " + row.error()};
  if (!*row) return Error{path.string() + " is not a store database of this program (it names no schema)"};
  const std::string version = schema->Text(0);
  if (version != std::to_string(kSchemaVersion))
    return Error{path.string() + " was written by another version of the program (schema " + version +
                 "); this version reads schema " + std::to_string(kSchemaVersion)};
  return store;
}

Status StoreDb::Create(const fs::path& path, StoreContent content, const std::string& migrated_from) {
  const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".new-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove(temporary, ec);
  {
    auto opened = Database::Open(temporary, Database::Mode::kReadWriteCreate);
    if (!opened) return Error{opened.error()};
    StoreDb store;
    store.db_ = std::move(*opened);
    Database& db = store.db_;
    Status built = [&]() -> Status {
      if (Status s = Configure(db, false); !s) return s;
      if (Status s = db.Exec("PRAGMA journal_mode = WAL"); !s) return s;
      auto txn = Transaction::Begin(db, Transaction::Kind::kWrite);
      if (!txn) return Error{txn.error()};
      if (Status s = db.Exec(kSchemaHead + LibraryTable("macros") + LibraryTable("guns") + kSchemaTail); !s) return s;
      auto meta = db.Prepare("INSERT INTO meta (key, value) VALUES (?1, ?2)");
      if (!meta) return Error{meta.error()};
      if (Status s = meta->Bind(1, std::string_view("schema")).Bind(2, std::to_string(kSchemaVersion)).Run(); !s) return s;
      if (!migrated_from.empty())
        if (Status s = meta->Bind(1, std::string_view("migrated_from")).Bind(2, migrated_from).Run(); !s) return s;
      if (Status s = db.Exec("INSERT INTO state (id, generation, current_profile, reserved) VALUES (1, 0, NULL, 0)"); !s)
        return s;
      StoreImage image;
      image.generation = 0;
      if (Status s = store.Write(image, content); !s) return s;
      return txn->Commit();
    }();
    if (!built) {
      store.db_ = Database();  // closes the connection before the file goes
      fs::remove(temporary, ec);
      fs::remove(temporary.string() + "-wal", ec);
      fs::remove(temporary.string() + "-shm", ec);
      return Error{"the store database could not be created in " + path.parent_path().string() + ": " + built.error()};
    }
  }  // the last connection closes: the WAL is checkpointed into the file and removed
  if (Status synced = SyncFile(temporary); !synced) return synced;
  fs::rename(temporary, path, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return Error{"the store database could not be put in place at " + path.string() + ": " + ec.message()};
  }
  return SyncFolder(path.parent_path());
}

// With only the settings read, a change may touch nothing else: the buttons and libraries in
// memory are empty stand-ins, and writing them would erase the stored ones.
Status StoreDb::SettingsOnlyChange(const StoreImage& image, StoreContent content) {
  const Error refused{"this change needs the whole store, which was opened for settings only"};
  if (!content.macros.empty() || !content.guns.empty()) return refused;
  std::unordered_map<std::int64_t, const StoredProfile*> stored;
  for (const StoredProfile& p : image.profiles) stored.emplace(p.id, &p);
  for (std::size_t i = 0; i < content.profiles.size(); ++i) {
    const auto found = stored.find(content.profiles.id(i));
    if (found == stored.end()) return refused;  // a new profile would need its buttons
    if (std::memcmp(&found->second->record.buttons, &content.profiles[i].buttons, sizeof(ProfileRecord::buttons)) != 0)
      return refused;
  }
  return {};
}

bool StoreDb::IsDamage(const std::string& why) {
  for (const char* sign : {"not a database", "malformed", "corrupt", "damaged"})
    if (why.find(sign) != std::string::npos) return true;
  return false;
}

Result<std::int64_t> StoreDb::Generation() {
  auto gen = db_.QueryInt("SELECT generation FROM state WHERE id = 1");
  if (!gen) return Error{"the store's state cannot be read: " + gen.error()};
  return gen;
}

Result<StoreDb::ProfileRow> StoreDb::FindProfileRow(std::string_view number_or_name) {
  const auto first = [&](const char* sql, auto bind) -> Result<std::int64_t> {
    auto stmt = db_.Prepare(sql);
    if (!stmt) return Error{stmt.error()};
    bind(*stmt);
    auto row = stmt->Step();
    if (!row) return Error{row.error()};
    return *row ? stmt->Int(0) : std::int64_t{0};
  };
  Result<std::int64_t> id = std::int64_t{0};
  const std::string_view text = number_or_name;
  if (text.empty()) {
    id = first("SELECT p.id FROM state s JOIN profiles p ON p.id = s.current_profile WHERE s.id = 1", [](Statement&) {});
    if (id && *id == 0) id = first("SELECT id FROM profiles ORDER BY position LIMIT 1", [](Statement&) {});
  } else {
    // A number names the profile at that place when there is one, as a name does otherwise.
    if (text.find_first_not_of("0123456789") == std::string_view::npos && text.size() < 6)
      id = first("SELECT id FROM profiles ORDER BY position LIMIT 1 OFFSET ?1",
                 [n = std::stoll(std::string(text))](Statement& s) { s.Bind(1, n); });
    if (id && *id == 0)
      id = first("SELECT id FROM profiles WHERE name_key = ?1",
                 [key = NameKey(FromUtf8(text))](Statement& s) { s.Bind(1, std::string_view(key)); });
  }
  if (!id) return Error{id.error()};
  if (*id == 0) return ProfileRow{};
  auto number = first("SELECT count(*) FROM profiles WHERE position < (SELECT position FROM profiles WHERE id = ?1)",
                      [found = *id](Statement& s) { s.Bind(1, found); });
  if (!number) return Error{number.error()};
  return ProfileRow{*id, *number};
}

Result<std::string> StoreDb::IntegrityProblem() {
  auto stmt = db_.Prepare("PRAGMA integrity_check");
  if (!stmt) return Error{stmt.error()};
  std::string problems;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Error{row.error()};
    if (!*row) break;
    const std::string line = stmt->Text(0);
    if (line != "ok") problems += (problems.empty() ? "" : "; ") + line;
  }
  if (problems.empty()) {
    auto fk = db_.Prepare("PRAGMA foreign_key_check");
    if (!fk) return Error{fk.error()};
    auto row = fk->Step();
    if (!row) return Error{row.error()};
    if (*row) problems = "a row of " + fk->Text(0) + " refers to a row that does not exist";
  }
  return problems;
}

std::string StoreDb::MigratedFrom() {
  auto stmt = db_.Prepare("SELECT value FROM meta WHERE key = 'migrated_from'");
  if (!stmt) return {};
  auto row = stmt->Step();
  return row && *row ? stmt->Text(0) : std::string();
}

Status StoreDb::Refresh(StoreImage& image) {
  auto gen = Generation();
  if (!gen) return Error{gen.error()};
  if (*gen == image.generation) return {};
  const std::int64_t since = image.generation;
  StoreImage& next = image;  // on failure the caller reads the image afresh
  if (!next.settings_only) {
    if (Status s = RefreshLibrary(db_, next.macros, since); !s) return s;
    if (Status s = RefreshLibrary(db_, next.guns, since); !s) return s;
  }
  if (Status s = RefreshProfiles(db_, next.profiles, since, !next.settings_only, next.one_profile); !s) return s;
  auto state = db_.Prepare("SELECT current_profile, reserved FROM state WHERE id = 1");
  if (!state) return Error{state.error()};
  auto row = state->Step();
  if (!row) return Error{row.error()};
  if (!*row) return Damaged("the state row is missing");
  next.current_profile = state->IsNull(0) ? 0 : state->Int(0);
  next.reserved = static_cast<std::int32_t>(state->Int(1));
  next.generation = *gen;
  return {};
}

Status StoreDb::Write(StoreImage& image, StoreContent content) {
  if (read_only_) return Error{"the store is open read-only"};
  const std::int64_t rev = image.generation + 1;
  StoreImage& next = image;  // on failure the caller reads the image afresh
  std::size_t writes = 0;
  if (next.settings_only) {
    if (Status s = SettingsOnlyChange(next, content); !s) return s;
  } else {
    if (Status s = WriteLibrary(db_, next.macros, content.macros, rev, writes); !s) return s;
    if (Status s = WriteLibrary(db_, next.guns, content.guns, rev, writes); !s) return s;
  }
  if (Status s = WriteProfiles(db_, next.profiles, content, rev, writes); !s) return s;
  const int current = content.app_state.current_profile;
  // Memory that holds one profile says nothing of which one is current.
  const std::int64_t current_id =
      next.one_profile != 0                                                          ? image.current_profile
      : current >= 0 && static_cast<std::size_t>(current) < content.profiles.size() ? content.profiles.id(static_cast<std::size_t>(current))
                                                                                     : 0;
  // Nothing differs: nothing is written, and other programs see no change.
  if (writes == 0 && current_id == image.current_profile && content.app_state.reserved == image.reserved) return {};
  auto state = db_.Prepare("UPDATE state SET generation = ?1, current_profile = ?2, reserved = ?3 WHERE id = 1");
  if (!state) return Error{state.error()};
  if (Status s = state->Bind(1, rev).BindRef(2, current_id).Bind(3, std::int64_t{content.app_state.reserved}).Run(); !s)
    return s;
  next.generation = rev;
  next.current_profile = current_id;
  next.reserved = content.app_state.reserved;
  return {};
}

namespace {

// Rows are fetched one by one by id: a damaged page loses the rows on it, not the table. The
// highest id is read from the rightmost page alone; when even that fails, ids are tried up to
// a bound far above real use.
std::int64_t HighestId(Database& db, const std::string& table) {
  auto highest = db.QueryInt("SELECT max(id) FROM " + table);
  return highest ? *highest : 200000;
}

template <class Rec>
std::unordered_map<std::int64_t, std::int32_t> SalvageLibrary(Database& db, RecordList<Rec>& list) {
  std::unordered_map<std::int64_t, std::int32_t> at;
  auto one = db.Prepare(std::string("SELECT position, record FROM ") + TableOf<Rec>() + " WHERE id = ?1");
  if (!one) return at;
  std::vector<StoredItem<Rec>> found;
  for (std::int64_t id = 1, last = HighestId(db, TableOf<Rec>()); id <= last; ++id) {
    one->Reset();
    one->Bind(1, id);
    auto row = one->Step();
    if (!row || !*row) continue;
    if (auto record = DecodeBlob<Rec>(one->Blob(1), TableOf<Rec>(), id)) found.push_back({id, 0, one->Int(0), *record});
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
  for (const auto& item : found) {
    at.emplace(item.id, static_cast<std::int32_t>(list.size()));
    list.Append(item.record, 0);
  }
  return at;
}

}  // namespace

void SalvageRows(Database& db, StoreContent content, const DeviceSettings& device) {
  const auto macro_at = SalvageLibrary(db, content.macros);
  const auto gun_at = SalvageLibrary(db, content.guns);
  const auto position = [](const auto& map, std::int64_t id) {
    const auto found = map.find(id);
    return found == map.end() ? -1 : found->second;
  };
  auto one = db.Prepare("SELECT position, settings FROM profiles WHERE id = ?1");
  auto buttons = db.Prepare("SELECT slot, binding, macro, gun FROM buttons WHERE profile = ?1");
  if (!one || !buttons) return;
  struct Found {
    std::int64_t position;
    ProfileRecord record;
  };
  std::vector<Found> found;
  std::set<std::string> names;
  std::vector<std::uint8_t> whole(ProfileRecord::kSize, 0);
  ProfileRecord defaults{};
  BuildDefaultProfile(defaults, device);
  for (std::int64_t id = 1, last = HighestId(db, "profiles"); id <= last; ++id) {
    one->Reset();
    one->Bind(1, id);
    auto row = one->Step();
    if (!row || !*row || one->Blob(1).size() != kSettingsSize) continue;
    std::memcpy(whole.data(), one->Blob(1).data(), kSettingsSize);
    Found f{one->Int(0), Decode<ProfileRecord>(std::span<const std::uint8_t, ProfileRecord::kSize>(whole.data(), whole.size()))};
    // Buttons that cannot be read keep the device's defaults; links follow their items.
    f.record.buttons = defaults.buttons;
    buttons->Reset();
    buttons->Bind(1, id);
    for (auto b = buttons->Step(); b && *b; b = buttons->Step()) {
      const std::int64_t slot = buttons->Int(0);
      const auto blob = buttons->Blob(1);
      if (slot < 0 || slot >= static_cast<std::int64_t>(kButtonSlots) || blob.size() != ButtonBinding::kSize) continue;
      ButtonBinding& binding = f.record.buttons[static_cast<std::size_t>(slot)];
      binding = Decode<ButtonBinding>(std::span<const std::uint8_t, ButtonBinding::kSize>(blob.data(), ButtonBinding::kSize));
      binding.macro_index = buttons->IsNull(2) ? -1 : position(macro_at, buttons->Int(2));
      binding.gun_index = buttons->IsNull(3) ? -1 : position(gun_at, buttons->Int(3));
    }
    ClampCounts(f.record);
    if (!names.insert(NameKey(GetText(f.record.name))).second) continue;
    found.push_back(std::move(f));
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.position < b.position; });
  for (const Found& f : found) content.profiles.Append(f.record, 0);
}

void RebuildContent(const StoreImage& image, StoreContent content) {
  content.macros.clear();
  content.guns.clear();
  content.profiles.clear();
  content.macros.reserve(image.macros.size());
  content.guns.reserve(image.guns.size());
  content.profiles.reserve(image.profiles.size());
  std::unordered_map<std::int64_t, std::int32_t> macro_at, gun_at;
  for (const auto& item : image.macros) {
    macro_at.emplace(item.id, static_cast<std::int32_t>(content.macros.size()));
    content.macros.Append(item.record, item.id);
  }
  for (const auto& item : image.guns) {
    gun_at.emplace(item.id, static_cast<std::int32_t>(content.guns.size()));
    content.guns.Append(item.record, item.id);
  }
  const auto position = [](const auto& map, std::int64_t id) {
    const auto found = map.find(id);
    return found == map.end() ? -1 : found->second;
  };
  content.app_state.current_profile = 0;
  for (const StoredProfile& p : image.profiles) {
    if (p.id == image.current_profile) content.app_state.current_profile = static_cast<std::int32_t>(content.profiles.size());
    content.profiles.Append(p.record, p.id);
    ProfileRecord& record = content.profiles.back();
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      record.buttons[s].macro_index = position(macro_at, p.macro[s]);
      record.buttons[s].gun_index = position(gun_at, p.gun[s]);
    }
  }
  content.app_state.reserved = image.reserved;
}

}  // namespace mw
