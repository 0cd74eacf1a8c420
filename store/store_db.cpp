/*
 * Keeps profiles, their button bindings, the macro and gun libraries and a one-row state in a
 * SQLite database, mirrored by an in-memory image of the stored rows. Write compares a change with
 * the image, writes only the rows that differ, stamps them with a revision one past the image's
 * generation and raises the state's generation. Refresh re-reads only rows newer than the image
 * and takes the rest from it. Records are kept as PackedRecord, zero runs dropped. RebuildContent
 * turns an image into editable lists whose ids tie records to rows; the Salvage functions read a
 * damaged file row by row.
 */
#include "store/store_db.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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

// This part runs after the library tables, because buttons refer to them. Deleting a library item
// sets the buttons' links to NULL, deleting a profile removes its buttons, and the state table
// admits only the row with id 1.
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
  profile INTEGER REFERENCES profiles(id) ON DELETE SET NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  profile_name TEXT NOT NULL DEFAULT '');
)sql";

// Both libraries keep one layout: a folder entry or an item, unique within its folder.
std::string LibraryTable(const char* table) {
  // The UNIQUE key makes folder names unique among folders and item names unique within their
  // folder, both by case-folded keys; a folder row carries an empty name key.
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
// A profile's settings are the bytes of ProfileRecord before its buttons; the buttons are kept as
// rows of their own.
constexpr std::size_t kSettingsSize = offsetof(ProfileRecord, buttons);

template <class Rec>
constexpr const char* TableOf() {
  // Any record type other than MacroRecord maps to the guns table.
  return std::is_same_v<Rec, MacroRecord> ? "macros" : "guns";
}

template <class Rec>
const char* ItemWord() {
  return std::is_same_v<Rec, MacroRecord> ? "macro" : "recoil pattern";
}

// Links are stored as row references in their own columns, so list positions are cleared before a
// binding is stored or compared.
ButtonBinding Unlinked(ButtonBinding b) {
  b.macro_index = -1;
  b.gun_index = -1;
  return b;
}

Error Damaged(const std::string& what) { return Error{"the store database is damaged: " + what}; }

// A record's encoded bytes: on a little-endian host its memory as it is.
template <class Rec>
std::span<const std::uint8_t> Encoded(const Rec& record, std::vector<std::uint8_t>& scratch) {
  // On a native layout the span points into the record itself and is good only while the record
  // lives; otherwise it points into scratch, which the next call overwrites.
  if constexpr (kLayoutIsNative) {
    return {reinterpret_cast<const std::uint8_t*>(&record), Rec::kSize};
  } else {
    scratch = EncodeToBytes(record);
    return scratch;
  }
}

template <class Rec>
void UnpackInto(const PackedRecord& packed, Rec& out) {
  if constexpr (kLayoutIsNative) {
    packed.Unpack({reinterpret_cast<std::uint8_t*>(&out), Rec::kSize});
  } else {
    std::vector<std::uint8_t> bytes(Rec::kSize);
    packed.Unpack(bytes);
    out = Decode<Rec>(std::span<const std::uint8_t, Rec::kSize>(bytes.data(), Rec::kSize));
  }
}

// Into a record just made, all zeros: on a little-endian host only the bytes between the runs
// of zeros are copied.
template <class Rec>
void UnpackIntoNew(const PackedRecord& packed, Rec& out) {
  // UnpackOntoZeros skips the zero runs instead of writing them, so out must already be all zeros,
  // as a value-initialized record is.
  if constexpr (kLayoutIsNative)
    packed.UnpackOntoZeros({reinterpret_cast<std::uint8_t*>(&out), Rec::kSize});
  else
    UnpackInto(packed, out);
}

// A profile's settings go into the bytes before its buttons.
void UnpackSettings(const PackedRecord& packed, ProfileRecord& out) {
  if constexpr (kLayoutIsNative) {
    // Unpack zeroes whatever the parts leave uncovered up to kSettingsSize; the bytes from the
    // buttons on are not touched.
    packed.Unpack({reinterpret_cast<std::uint8_t*>(&out), kSettingsSize});
  } else {
    // The record is encoded whole, its settings bytes overwritten, and decoded again, so its
    // buttons come through unchanged.
    std::vector<std::uint8_t> bytes = EncodeToBytes(out);
    packed.Unpack(std::span(bytes).first(kSettingsSize));
    out = Decode<ProfileRecord>(std::span<const std::uint8_t, ProfileRecord::kSize>(bytes.data(), bytes.size()));
  }
}

// A binding as the image keeps it: without the list positions of its links.
PackedRecord PackUnlinked(const ButtonBinding& b) {
  const ButtonBinding unlinked = Unlinked(b);
  std::vector<std::uint8_t> scratch;
  return PackedRecord(Encoded(unlinked, scratch));
}

// A row's record as the image keeps it: stored packed, or whole in a database of version 1.
std::optional<PackedRecord> StoredRecord(std::span<const std::uint8_t> blob, std::size_t size, bool packed) {
  // A packed blob must be well formed and fit size.
  if (packed) return PackedRecord::FromStored(blob, size);
  // A blob of a version-1 database must be exactly one record long; a row of any other length is
  // refused.
  if (blob.size() != size) return std::nullopt;
  return PackedRecord(blob);
}

// What a row holds for a record: packed, or whole in a database of version 1.
std::vector<std::uint8_t> RowBytes(const PackedRecord& record, std::size_t size, bool packed) {
  // A version-1 database gets the whole record back, a packed database the packed bytes.
  if (packed) return {record.bytes().begin(), record.bytes().end()};
  std::vector<std::uint8_t> whole(size);
  record.Unpack(whole);
  return whole;
}

Error NotARecord(const std::string& what, std::size_t size) {
  return Damaged(what + " does not hold a record of " + std::to_string(size) + " bytes");
}

template <class Rec>
Result<Rec> DecodeBlob(std::span<const std::uint8_t> blob, bool packed, const char* table, std::int64_t id) {
  const auto stored = StoredRecord(blob, Rec::kSize, packed);
  if (!stored) return NotARecord(std::string(table) + " row " + std::to_string(id), Rec::kSize);
  Rec record{};
  UnpackInto(*stored, record);
  // Counts are brought into range before the record is used; a binding has none.
  if constexpr (!std::is_same_v<Rec, ButtonBinding>) ClampCounts(record);
  return record;
}

// Rows come in the order of their ids, which is nearly always their order: sorted here, in
// place only when they are not (SQLite would sort whole rows, records and all).
template <class Row>
void SortByPosition(std::vector<Row>& rows) {
  // Equal positions are ordered by id, so every read gives the same order.
  const auto before = [](const Row& a, const Row& b) { return a.position != b.position ? a.position < b.position : a.id < b.id; };
  if (!std::is_sorted(rows.begin(), rows.end(), before)) std::sort(rows.begin(), rows.end(), before);
}

template <class Rec>
Status RefreshLibrary(Database& db, bool packed, std::vector<StoredItem<Rec>>& image, std::int64_t since) {
  // Only rows whose rev exceeds since carry their record; the others return NULL and keep the
  // packed record from the image, found by id. With since 7, a row of rev 7 comes back NULL, one
  // of rev 8 with its blob.
  const std::string sql = std::string("SELECT id, rev, position, CASE WHEN rev > ?1 THEN record END FROM ") +
                          TableOf<Rec>();
  auto stmt = db.Prepare(sql);
  if (!stmt) return Error{stmt.error()};
  std::unordered_map<std::int64_t, std::size_t> old;
  for (std::size_t i = 0; i < image.size(); ++i) old.emplace(image[i].id, i);
  std::vector<StoredItem<Rec>> next;
  // The count only sizes the list; if the query fails, the list just grows as it reads.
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
      // A row unchanged since the image was read must already be in the image; when it is not,
      // image and database disagree and the store is called damaged.
      if (found == old.end()) return Damaged(std::string(TableOf<Rec>()) + " row " + std::to_string(item.id) + " was never read");
      item.record = std::move(image[found->second].record);
      continue;
    }
    auto record = StoredRecord(stmt->Blob(3), Rec::kSize, packed);
    if (!record) return NotARecord(std::string(TableOf<Rec>()) + " row " + std::to_string(item.id), Rec::kSize);
    item.record = std::move(*record);
  }
  SortByPosition(next);
  image = std::move(next);
  return {};
}

// The buttons of every profile whose revision moved since `since`, in one pass.
Status ReadButtons(Database& db, bool packed, std::unordered_map<std::int64_t, StoredProfile*>& changed,
                   std::int64_t since) {
  if (changed.empty()) return {};
  // One join fetches the buttons of every profile with rev > since; rows of profiles not in
  // `changed`, as when the image holds one profile only, are skipped.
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
    auto binding = StoredRecord(stmt->Blob(2), ButtonBinding::kSize, packed);
    if (!binding) return NotARecord("a button of profile " + std::to_string(profile.id), ButtonBinding::kSize);
    const auto s = static_cast<std::size_t>(slot);
    profile.buttons[s] = std::move(*binding);
    profile.macro[s] = stmt->IsNull(3) ? 0 : stmt->Int(3);
    profile.gun[s] = stmt->IsNull(4) ? 0 : stmt->Int(4);
    seen[profile.id][s] = true;
  }
  for (const auto& [id, profile] : changed) {
    // For a profile with no button rows, seen[id] makes an all-false array, so it fails on its
    // first slot.
    const auto& slots = seen[id];
    // Every slot of each re-read profile must have its row.
    for (std::size_t s = 0; s < kButtonSlots; ++s)
      if (!slots[s]) return Damaged("profile " + std::to_string(id) + " has no button " + std::to_string(s + 1));
  }
  return {};
}

Status RefreshProfiles(Database& db, bool packed, std::vector<StoredProfile>& image, std::int64_t since,
                       bool with_buttons, std::int64_t only) {
  // ?2 of 0 selects every profile; a row id selects that profile alone, for an image holding one.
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
  // The packed form of an empty binding is built once and copied into each profile read anew.
  const PackedRecord no_button = PackUnlinked(ButtonBinding{});
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Error{row.error()};
    if (!*row) break;
    const std::int64_t id = stmt->Int(0), rev = stmt->Int(1), position = stmt->Int(2);
    if (stmt->IsNull(3)) {
      const auto found = old.find(id);
      if (found == old.end()) return Damaged("profile row " + std::to_string(id) + " was never read");
      next.push_back(std::move(image[found->second]));
      // An unchanged profile may still have moved, so its position is taken from the row.
      next.back().position = position;
      continue;
    }
    auto settings = StoredRecord(stmt->Blob(3), kSettingsSize, packed);
    if (!settings) return NotARecord("the settings of profile row " + std::to_string(id), kSettingsSize);
    StoredProfile& profile = next.emplace_back();
    profile.id = id, profile.rev = rev, profile.position = position;
    profile.settings = std::move(*settings);
    profile.buttons.fill(no_button);  // what a profile read for its settings only holds
    fresh.push_back(next.size() - 1);
  }
  std::unordered_map<std::int64_t, StoredProfile*> changed;
  // The pointers are taken once the list has stopped growing and are used before it is sorted, so
  // they stay valid.
  for (std::size_t i : fresh) changed.emplace(next[i].id, &next[i]);
  if (with_buttons)
    if (Status read = ReadButtons(db, packed, changed, since); !read) return read;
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
  // at maps each image row id to its index; kept marks the rows some record claims.
  std::unordered_map<std::int64_t, std::size_t> at;
  for (std::size_t i = 0; i < image.size(); ++i) at.emplace(image[i].id, i);
  std::vector<bool> kept(image.size(), false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto found = at.find(list.id(i));
    // A record whose id is not in the image, its row deleted meanwhile, or a second record
    // carrying an id whose first copy already claimed the row, gets id 0 and becomes a new row.
    if (found == at.end() || kept[found->second])
      list.set_id(i, 0);
    else
      kept[found->second] = true;
  }
  auto del = db.Prepare("DELETE FROM " + table + " WHERE id = ?1");
  if (!del) return Error{del.error()};
  // Unclaimed rows are deleted before any insert or update, so a record can take the name of a
  // removed row without meeting the UNIQUE key.
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (kept[i]) continue;
    if (Status gone = del->Bind(1, image[i].id).Run(); !gone) return Error{gone.error()};
    ++writes;
  }
  return at;
}

template <class Rec>
Status WriteLibrary(Database& db, bool packed, std::vector<StoredItem<Rec>>& image, RecordList<Rec>& list,
                    std::int64_t rev, std::size_t& writes) {
  const std::string table = TableOf<Rec>();
  auto matched = MatchRows(db, table, image, list, writes);
  if (!matched) return Error{matched.error()};
  const auto& at = *matched;
  auto ins = db.Prepare("INSERT INTO " + table +
                        " (position, is_folder, folder, name, folder_key, name_key, record, rev) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  auto upd = db.Prepare("UPDATE " + table +
                        " SET position = ?1, is_folder = ?2, folder = ?3, name = ?4, folder_key = ?5, name_key = ?6, "
                        "record = ?7, rev = ?8 WHERE id = ?9");
  // If either statement fails to prepare, the connection's last message is returned.
  if (!ins || !upd) return Error{db.Message()};

  std::vector<StoredItem<Rec>> next;
  next.reserve(list.size());
  std::vector<std::uint8_t> scratch;
  // previous is the position given to the record before; the minimum marks that none came yet.
  std::int64_t previous = std::numeric_limits<std::int64_t>::min();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Rec& record = list[i];
    const std::int64_t id = list.id(i);
    // at.at(id) finds the row: MatchRows left on the list only ids present in the image, the
    // others being 0.
    const StoredItem<Rec>* old = id != 0 ? &image[at.at(id)] : nullptr;
    const std::int64_t base = previous == std::numeric_limits<std::int64_t>::min() ? 0 : previous + kPositionStep;
    // A row keeps its position when that still lies after the previous one; otherwise it gets
    // previous + kPositionStep, or 0 when first. Rows at 0, 1024 and 2048 reordered third, first,
    // second keep 2048, then get 3072 and 4096: two rows rewritten.
    const std::int64_t position = old && old->position > previous ? old->position : base;
    previous = position;
    // A row with the same position and bytes is moved over from the image unwritten and keeps its
    // old rev.
    if (old && old->position == position && old->record.SameAs(Encoded(record, scratch))) {
      next.push_back(std::move(image[at.at(id)]));
      continue;
    }
    const bool folder = record.is_folder != 0;
    // A folder's row has an empty item key, so folder rows are unique by their folder key alone.
    const std::u16string folder_name = GetText(record.folder), item_name = folder ? u"" : GetText(record.name);
    PackedRecord stored(Encoded(record, scratch));
    Statement& stmt = old ? *upd : *ins;
    // The record column gets whole bytes in a version-1 database and packed bytes otherwise.
    stmt.Bind(1, position)
        .Bind(2, std::int64_t{folder})
        .Bind(3, ToUtf8(folder_name))
        .Bind(4, TextOf(record.name))
        .Bind(5, NameKey(folder_name))
        .Bind(6, NameKey(item_name))
        .Bind(7, RowBytes(stored, Rec::kSize, packed))
        .Bind(8, rev);
    if (old) stmt.Bind(9, id);
    if (Status written = stmt.Run(); !written) {
      // A UNIQUE failure becomes a message naming the folder, or the item and its folder, that
      // exists already.
      if (db.LastWasUniqueViolation())
        return Error{folder ? "there is a folder called " + ToUtf8(folder_name) + " already"
                            : "the folder " + ToUtf8(folder_name) + " holds a " + ItemWord<Rec>() + " called " +
                                  ToUtf8(item_name) + " already"};
      return written;
    }
    ++writes;
    // A new row's id is read back into the list, so the next commit updates this row instead of
    // inserting another.
    const std::int64_t row = old ? id : db.LastInsertId();
    list.set_id(i, row);
    next.push_back(StoredItem<Rec>{row, rev, position, std::move(stored)});
  }
  image = std::move(next);
  return {};
}

template <class Rec>
std::int64_t LinkId(const RecordList<Rec>& list, std::int32_t position) {
  // A position outside the list, -1 for no link among them, gives row 0, which is stored as NULL.
  if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return 0;
  return list.id(static_cast<std::size_t>(position));
}

// True when `record` is what `old` holds: its settings, and each binding but for its list
// positions, whose rows are compared instead.
bool Unchanged(const StoredProfile& old, const ProfileRecord& record, StoreContent content) {
  std::vector<std::uint8_t> scratch;
  if (!old.settings.SameAs(Encoded(record, scratch).first(kSettingsSize))) return false;
  for (std::size_t s = 0; s < kButtonSlots; ++s) {
    // Links are compared by the rows they name, so a linked item that only moved in its library
    // leaves the profile unchanged.
    if (old.macro[s] != LinkId(content.macros, record.buttons[s].macro_index) ||
        old.gun[s] != LinkId(content.guns, record.buttons[s].gun_index))
      return false;
    if (!old.buttons[s].SameAs(Encoded(Unlinked(record.buttons[s]), scratch))) return false;
  }
  return true;
}

Status WriteProfiles(Database& db, bool packed, std::vector<StoredProfile>& image, StoreContent content,
                     std::int64_t rev, std::size_t& writes) {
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
  // Same length and the same ids in the same order.
  for (std::size_t i = 0; in_place && i < list.size(); ++i) in_place = list.id(i) == image[i].id;
  std::vector<StoredProfile> next;
  if (!in_place) next.reserve(list.size());
  std::int64_t previous = std::numeric_limits<std::int64_t>::min();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ProfileRecord& record = list[i];
    const std::int64_t id = list.id(i);
    const StoredProfile* old = id != 0 ? &image[at.at(id)] : nullptr;
    const std::int64_t base = previous == std::numeric_limits<std::int64_t>::min() ? 0 : previous + kPositionStep;
    // The same position rule as for the libraries.
    const std::int64_t position = old && old->position > previous ? old->position : base;
    previous = position;
    if (old && old->position == position && Unchanged(*old, record, content)) {
      // In place, the image entry simply stays where it is.
      if (!in_place) next.push_back(std::move(image[at.at(id)]));
      continue;
    }
    StoredProfile now;
    now.id = id;
    now.position = position;
    std::vector<std::uint8_t> scratch;
    now.settings = PackedRecord(Encoded(record, scratch).first(kSettingsSize));
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      now.buttons[s] = PackUnlinked(record.buttons[s]);
      now.macro[s] = LinkId(content.macros, record.buttons[s].macro_index);
      now.gun[s] = LinkId(content.guns, record.buttons[s].gun_index);
    }
    std::array<bool, kButtonSlots> changed{};
    // The packed forms are compared slot by slot, so only changed buttons are written below.
    bool any = !old || old->position != now.position || old->settings != now.settings;
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      changed[s] = !old || old->buttons[s] != now.buttons[s] || old->macro[s] != now.macro[s] || old->gun[s] != now.gun[s];
      any |= changed[s];
    }
    if (!any) {
      if (!in_place) next.push_back(std::move(image[at.at(id)]));
      continue;
    }
    const std::u16string name = GetText(record.name);
    Statement& stmt = old ? *upd : *ins;
    stmt.Bind(1, now.position).Bind(2, ToUtf8(name)).Bind(3, NameKey(name)).Bind(4, RowBytes(now.settings, kSettingsSize, packed)).Bind(5, rev);
    if (old) stmt.Bind(6, id);
    if (Status written = stmt.Run(); !written) {
      if (db.LastWasUniqueViolation()) return Error{"there is a profile called " + ToUtf8(name) + " already"};
      return written;
    }
    ++writes;
    now.id = old ? id : db.LastInsertId();
    now.rev = rev;
    list.set_id(i, now.id);
    // A new profile has every slot marked changed and gets one inserted row per slot; an updated
    // profile has only its changed slots updated.
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      if (!changed[s]) continue;
      Statement& button = old ? *set_button : *add_button;
      button.Bind(1, now.id)
          .Bind(2, static_cast<std::int64_t>(s))
          .Bind(3, RowBytes(now.buttons[s], ButtonBinding::kSize, packed))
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

StoreDb::BusyPolicy& Policy() {
  // One policy for the whole process; Configure reads it for each connection opened afterwards.
  static StoreDb::BusyPolicy policy;
  return policy;
}

Status Configure(Database& db, bool read_only) {
  // The waiting callback runs once a wait has lasted a second.
  db.SetBusyWait(Policy().wait_ms, Policy().waiting, 1000);
  if (Status on = db.Exec("PRAGMA foreign_keys = ON"); !on) return on;
  // Pages are read from a mapping instead of a read call each.
  if (Status mapped = db.Exec("PRAGMA mmap_size = 268435456"); !mapped) return mapped;
  // A read-only connection writes nothing, so synchronous is left as it is.
  if (read_only) return {};
  // FULL: a change reported saved survives a power loss too.
  return db.Exec("PRAGMA synchronous = FULL");
}

}  // namespace

void StoreDb::SetBusyPolicy(BusyPolicy policy) { Policy() = std::move(policy); }
const StoreDb::BusyPolicy& StoreDb::busy_policy() { return Policy(); }

// Each UTF-16 unit is folded with FoldCase before conversion, so names that differ only in letter
// case get the key the UNIQUE columns compare.
std::string NameKey(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldCase(c);
  return ToUtf8(folded);
}

Result<StoreDb> StoreDb::Open(const fs::path& path, bool read_only) {
  auto opened = OpenAs(path, read_only ? Database::Mode::kReadOnly : Database::Mode::kReadWrite);
  // A writable open, or a read-only one that succeeded, is returned as it is.
  if (opened || !read_only) return opened;
  // A folder that cannot be written holds no shared-memory file for the log: with no log
  // left behind by a crash, nothing can change the file, and it is read as it is.
  std::error_code ec;
  const auto log = fs::file_size(path.string() + "-wal", ec);
  // A log holding data means the file alone is not the whole database, so the first error is
  // returned.
  if (!ec && log > 0) return opened;
  auto immutable = OpenAs(path, Database::Mode::kImmutable);
  // If the immutable open fails as well, the first error is the one reported.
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
  std::string version;
  {
    auto schema = store.db_.Prepare("SELECT value FROM meta WHERE key = 'schema'");
    if (!schema) return Error{path.string() + " cannot be read as this program's store: " + schema.error()};
    auto row = schema->Step();
    if (!row) return Error{path.string() + " cannot be read: " + row.error()};
    // A file whose meta table names no schema is not taken as a store.
    if (!*row) return Error{path.string() + " is not a store database of this program (it names no schema)"};
    version = schema->Text(0);
  }
  if (version == "1") {
    store.packed_ = false;
    // Not now (another program holds the database): the records are read and written whole.
    if (!read_only) (void)store.PackRecords();
    return store;
  }
  // Versions other than 1 and kSchemaVersion are refused, with the version found in the message.
  if (version != std::to_string(kSchemaVersion))
    return Error{path.string() + " was written by another version of the program (schema " + version +
                 "); this version reads schemas 1 and " + std::to_string(kSchemaVersion)};
  return store;
}

Status StoreDb::PackRecords() {
  // The write lock is held from the start, so no other program writes while rows are repacked;
  // each early return rolls the transaction back.
  auto txn = Transaction::Begin(db_, Transaction::Kind::kWrite);
  if (!txn) return Error{txn.error()};
  {
    auto schema = db_.Prepare("SELECT value FROM meta WHERE key = 'schema'");
    if (!schema) return Error{schema.error()};
    auto row = schema->Step();
    if (!row) return Error{row.error()};
    if (*row && schema->Text(0) == std::to_string(kSchemaVersion)) {  // another program was first
      packed_ = true;
      return {};
    }
  }
  struct Column {
    const char* table;
    const char* column;
    std::size_t size;
  };
  for (const Column& c : {Column{"profiles", "settings", kSettingsSize}, Column{"buttons", "binding", ButtonBinding::kSize},
                          Column{"macros", "record", MacroRecord::kSize}, Column{"guns", "record", GunRecord::kSize}}) {
    // A table's rows are all read before any is rewritten, so the SELECT never steps over rows
    // being updated.
    std::vector<std::pair<std::int64_t, PackedRecord>> rows;
    auto read = db_.Prepare(std::string("SELECT id, ") + c.column + " FROM " + c.table);
    if (!read) return Error{read.error()};
    for (;;) {
      auto row = read->Step();
      if (!row) return Error{row.error()};
      if (!*row) break;
      // Version-1 blobs must be whole records; a row of another size stops the conversion, and the
      // transaction undoes it.
      auto record = StoredRecord(read->Blob(1), c.size, false);
      if (!record) return NotARecord(std::string(c.table) + " row " + std::to_string(read->Int(0)), c.size);
      rows.emplace_back(read->Int(0), std::move(*record));
    }
    auto write = db_.Prepare(std::string("UPDATE ") + c.table + " SET " + c.column + " = ?2 WHERE id = ?1");
    if (!write) return Error{write.error()};
    for (const auto& [id, record] : rows)
      if (Status s = write->Bind(1, id).Bind(2, record.bytes()).Run(); !s) return s;
  }
  // The version is raised in the same transaction, so either every record and the version change,
  // or nothing does.
  if (Status s = db_.Exec("UPDATE meta SET value = '" + std::to_string(kSchemaVersion) + "' WHERE key = 'schema'"); !s)
    return s;
  if (Status s = txn->Commit(); !s) return s;
  packed_ = true;
  return {};
}

Status StoreDb::Create(const fs::path& path, StoreContent content, const std::string& migrated_from) {
  // For store.db and process 4242 the database is built as .store.db.new-4242 beside it and
  // renamed over store.db only when complete.
  const std::string prefix = "." + path.filename().string() + ".new-";
  const fs::path temporary = path.parent_path() / (prefix + std::to_string(::getpid()));
  std::error_code ec;
  // A database half built by a program that was killed (its process is gone) is left over
  // beside the store, as large as the store it was building: it goes, with its log.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    for (std::string_view log : {"-wal", "-shm"})
      if (rest.ends_with(log)) rest.remove_suffix(log.size());
    long pid = 0;
    const auto [stop, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // Names whose rest, after an optional -wal or -shm, is not a whole positive number are left
    // alone.
    if (parsed != std::errc() || stop != rest.data() + rest.size() || pid <= 0) continue;
    // kill with signal 0 only asks whether the process exists; ESRCH means it does not, so its
    // files are stale. A process that exists but cannot be signalled keeps its files.
    if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) stale.push_back(it->path());
  }
  for (const fs::path& file : stale) fs::remove(file, ec);
  // A leftover of this very process id goes too.
  fs::remove(temporary, ec);
  {
    auto opened = Database::Open(temporary, Database::Mode::kReadWriteCreate);
    if (!opened) return Error{opened.error()};
    StoreDb store;
    store.db_ = std::move(*opened);
    Database& db = store.db_;
    Status built = [&]() -> Status {
      if (Status s = Configure(db, false); !s) return s;
      // The store is created in WAL mode.
      if (Status s = db.Exec("PRAGMA journal_mode = WAL"); !s) return s;
      auto txn = Transaction::Begin(db, Transaction::Kind::kWrite);
      if (!txn) return Error{txn.error()};
      // The libraries are created between head and tail, since the tail's buttons refer to them.
      if (Status s = db.Exec(kSchemaHead + LibraryTable("macros") + LibraryTable("guns") + kSchemaTail); !s) return s;
      auto meta = db.Prepare("INSERT INTO meta (key, value) VALUES (?1, ?2)");
      if (!meta) return Error{meta.error()};
      if (Status s = meta->Bind(1, std::string_view("schema")).Bind(2, std::to_string(kSchemaVersion)).Run(); !s) return s;
      // Run reset the statement and cleared its bindings, so it is bound afresh for the second
      // key.
      if (!migrated_from.empty())
        if (Status s = meta->Bind(1, std::string_view("migrated_from")).Bind(2, migrated_from).Run(); !s) return s;
      if (Status s = db.Exec("INSERT INTO state (id, generation, current_profile, reserved) VALUES (1, 0, NULL, 0)"); !s)
        return s;
      StoreImage image;
      image.generation = 0;
      // Write runs inside this transaction on an empty image, so every record is inserted, and the
      // state row gets generation 1 if anything was written.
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
  // The file is synced before the rename, so the name never points at data still only in cache;
  // the folder is synced after, so the rename itself survives a crash.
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
  // Any library record in memory would be written over the stored libraries.
  if (!content.macros.empty() || !content.guns.empty()) return refused;
  std::unordered_map<std::int64_t, const StoredProfile*> stored;
  for (const StoredProfile& p : image.profiles) stored.emplace(p.id, &p);
  for (std::size_t i = 0; i < content.profiles.size(); ++i) {
    const auto found = stored.find(content.profiles.id(i));
    if (found == stored.end()) return refused;  // a new profile would need its buttons
    // Each profile's buttons must match what is stored; any edit to them is refused.
    for (std::size_t s = 0; s < kButtonSlots; ++s)
      if (found->second->buttons[s] != PackUnlinked(content.profiles[i].buttons[s])) return refused;
  }
  return {};
}

bool StoreDb::IsDamage(const std::string& why) {
  // Error text is matched by substring, covering SQLite's messages for a broken file and the
  // messages made by Damaged.
  for (const char* sign : {"not a database", "malformed", "corrupt", "damaged"})
    if (why.find(sign) != std::string::npos) return true;
  return false;
}

Result<std::int64_t> StoreDb::Generation() {
  // The counter Write and WriteRules raise; it tells whether anything changed since an image was
  // read.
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
  // 0 stands for nothing found at each step.
  Result<std::int64_t> id = std::int64_t{0};
  const std::string_view text = number_or_name;
  if (text.empty()) {
    // The current profile; when the state names none, the first by position.
    id = first("SELECT p.id FROM state s JOIN profiles p ON p.id = s.current_profile WHERE s.id = 1", [](Statement&) {});
    if (id && *id == 0) id = first("SELECT id FROM profiles ORDER BY position LIMIT 1", [](Statement&) {});
  } else {
    // A number names the profile at that place when there is one, as a name does otherwise.
    if (text.find_first_not_of("0123456789") == std::string_view::npos && text.size() < 6)
      id = first("SELECT id FROM profiles ORDER BY position LIMIT 1 OFFSET ?1",
                 [n = std::stoll(std::string(text))](Statement& s) { s.Bind(1, n); });
    // OFFSET counts from 0, so "2" is the third profile; with fewer than three profiles the text
    // is tried as the name "2". Text of six or more digits is only ever a name, which also keeps
    // stoll in range.
    if (id && *id == 0)
      id = first("SELECT id FROM profiles WHERE name_key = ?1",
                 [key = NameKey(FromUtf8(text))](Statement& s) { s.Bind(1, std::string_view(key)); });
  }
  if (!id) return Error{id.error()};
  if (*id == 0) return ProfileRow{};
  // How many profiles lie before it by position, 0 for the first.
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
    // Lines other than "ok" are joined with "; "; an empty result means no problem.
    if (line != "ok") problems += (problems.empty() ? "" : "; ") + line;
  }
  // Foreign keys are checked only when the file itself is sound, and only the first offending
  // table is named.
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
  // Any failure gives an empty string, as for a store never migrated.
  return row && *row ? stmt->Text(0) : std::string();
}

Status StoreDb::Refresh(StoreImage& image) {
  auto gen = Generation();
  if (!gen) return Error{gen.error()};
  // An equal generation means nothing was written since the image was read, so nothing is read.
  if (*gen == image.generation) return {};
  const std::int64_t since = image.generation;
  StoreImage& next = image;  // on failure the caller reads the image afresh
  // A settings-only image holds no libraries, so none are refreshed.
  if (!next.settings_only) {
    if (Status s = RefreshLibrary(db_, packed_, next.macros, since); !s) return s;
    if (Status s = RefreshLibrary(db_, packed_, next.guns, since); !s) return s;
  }
  // Buttons are read only for a full image; one_profile, when not 0, limits the read to that row.
  if (Status s = RefreshProfiles(db_, packed_, next.profiles, since, !next.settings_only, next.one_profile); !s) return s;
  auto state = db_.Prepare("SELECT current_profile, reserved FROM state WHERE id = 1");
  if (!state) return Error{state.error()};
  auto row = state->Step();
  if (!row) return Error{row.error()};
  if (!*row) return Damaged("the state row is missing");
  // A NULL current profile, after its row was deleted, becomes 0.
  next.current_profile = state->IsNull(0) ? 0 : state->Int(0);
  next.reserved = static_cast<std::int32_t>(state->Int(1));
  // The generation is set only after every part was read.
  next.generation = *gen;
  return {};
}

Status StoreDb::Write(StoreImage& image, StoreContent content) {
  if (read_only_) return Error{"the store is open read-only"};
  // Every row written by this call carries rev, which Refresh compares with its image's
  // generation.
  const std::int64_t rev = image.generation + 1;
  StoreImage& next = image;  // on failure the caller reads the image afresh
  std::size_t writes = 0;
  if (next.settings_only) {
    if (Status s = SettingsOnlyChange(next, content); !s) return s;
  } else {
    if (Status s = WriteLibrary(db_, packed_, next.macros, content.macros, rev, writes); !s) return s;
    if (Status s = WriteLibrary(db_, packed_, next.guns, content.guns, rev, writes); !s) return s;
  }
  if (Status s = WriteProfiles(db_, packed_, next.profiles, content, rev, writes); !s) return s;
  // An index outside the list gives current row 0, stored as NULL.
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
  // current_id 0 is stored as NULL.
  if (Status s = state->Bind(1, rev).BindRef(2, current_id).Bind(3, std::int64_t{content.app_state.reserved}).Run(); !s)
    return s;
  // The image takes the new generation, so the next Refresh does not re-read what was just
  // written, unless another program wrote since.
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
std::unordered_map<std::int64_t, std::int32_t> SalvageLibrary(Database& db, bool packed, RecordList<Rec>& list) {
  std::unordered_map<std::int64_t, std::int32_t> at;
  auto one = db.Prepare(std::string("SELECT position, record FROM ") + TableOf<Rec>() + " WHERE id = ?1");
  // A table that cannot even be prepared salvages nothing.
  if (!one) return at;
  struct Found {
    std::int64_t id, position;
    Rec record;
  };
  std::vector<Found> found;
  for (std::int64_t id = 1, last = HighestId(db, TableOf<Rec>()); id <= last; ++id) {
    one->Reset();
    one->Bind(1, id);
    auto row = one->Step();
    // Missing ids and rows that cannot be read are skipped one at a time.
    if (!row || !*row) continue;
    // A record that does not decode is dropped; one that does has its counts clamped by
    // DecodeBlob.
    if (auto record = DecodeBlob<Rec>(one->Blob(1), packed, TableOf<Rec>(), id)) found.push_back({id, one->Int(0), *record});
  }
  // The stable sort keeps id order among equal positions.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
  for (const auto& item : found) {
    // Maps each salvaged row id to its new list position, for the buttons' links.
    at.emplace(item.id, static_cast<std::int32_t>(list.size()));
    // Salvaged records get id 0, so the next commit writes them as new rows.
    list.Append(item.record, 0);
  }
  return at;
}

}  // namespace

void SalvageRows(Database& db, StoreContent content, const DeviceSettings& device) {
  // Whole records in a database of version 1; packed when the version cannot be read either.
  auto schema = db.Prepare("SELECT value FROM meta WHERE key = 'schema'");
  auto version = schema ? schema->Step() : Result<bool>(false);
  // A schema row reading "1" means whole records; any other value, or none that can be read, means
  // packed.
  const bool packed = !(schema && version && *version && schema->Text(0) == "1");
  const auto macro_at = SalvageLibrary(db, packed, content.macros);
  const auto gun_at = SalvageLibrary(db, packed, content.guns);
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
  // Built for this device; every button that cannot be read keeps its binding from here.
  ProfileRecord defaults{};
  BuildDefaultProfile(defaults, device);
  for (std::int64_t id = 1, last = HighestId(db, "profiles"); id <= last; ++id) {
    one->Reset();
    one->Bind(1, id);
    auto row = one->Step();
    if (!row || !*row) continue;
    const auto settings = StoredRecord(one->Blob(1), kSettingsSize, packed);
    // A profile whose settings cannot be read is dropped with its buttons.
    if (!settings) continue;
    Found f{one->Int(0), {}};
    UnpackSettings(*settings, f.record);
    // Buttons that cannot be read keep the device's defaults; links follow their items.
    f.record.buttons = defaults.buttons;
    buttons->Reset();
    buttons->Bind(1, id);
    for (auto b = buttons->Step(); b && *b; b = buttons->Step()) {
      const std::int64_t slot = buttons->Int(0);
      auto read = DecodeBlob<ButtonBinding>(buttons->Blob(1), packed, "buttons", id);
      // A row with a slot out of range or an unreadable binding leaves that slot at its default.
      if (slot < 0 || slot >= static_cast<std::int64_t>(kButtonSlots) || !read) continue;
      ButtonBinding& binding = f.record.buttons[static_cast<std::size_t>(slot)];
      binding = *read;
      // A link to an item that was not salvaged becomes -1.
      binding.macro_index = buttons->IsNull(2) ? -1 : position(macro_at, buttons->Int(2));
      binding.gun_index = buttons->IsNull(3) ? -1 : position(gun_at, buttons->Int(3));
    }
    ClampCounts(f.record);
    // Profiles come in id order, so of two with the same name key the lower id is kept; the UNIQUE
    // name key would refuse the second.
    if (!names.insert(NameKey(GetText(f.record.name))).second) continue;
    found.push_back(std::move(f));
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.position < b.position; });
  // Appended with id 0, in position order, each becoming a new row at the next commit.
  for (const Found& f : found) content.profiles.Append(f.record, 0);
}

void RebuildContent(const StoreImage& image, StoreContent content) {
  // The lists are cleared first, dropping their ids; each record then gets its image row's id.
  content.macros.clear();
  content.guns.clear();
  content.profiles.clear();
  // Room for the items a change adds: an item added to a full list would copy all of them.
  const auto room = [](std::size_t n) { return n + n / 8 + 8; };
  // 80 macros get room for 80 + 10 + 8 = 98.
  content.macros.reserve(room(image.macros.size()));
  content.guns.reserve(room(image.guns.size()));
  content.profiles.reserve(room(image.profiles.size()));
  std::unordered_map<std::int64_t, std::int32_t> macro_at, gun_at;
  const auto unpack_library = [](const auto& items, auto& list, auto& at) {
    for (const auto& item : items) {
      at.emplace(item.id, static_cast<std::int32_t>(list.size()));
      list.emplace_back();
      list.set_id(list.size() - 1, item.id);
      UnpackIntoNew(item.record, list.back());
      ClampCounts(list.back());  // a count out of range is stored corrected with the next change
    }
  };
  unpack_library(image.macros, content.macros, macro_at);
  unpack_library(image.guns, content.guns, gun_at);
  const auto position = [](const auto& map, std::int64_t id) {
    const auto found = map.find(id);
    return found == map.end() ? -1 : found->second;
  };
  // The first profile is current when the stored current profile is not in the image.
  content.app_state.current_profile = 0;
  for (const StoredProfile& p : image.profiles) {
    if (p.id == image.current_profile) content.app_state.current_profile = static_cast<std::int32_t>(content.profiles.size());
    ProfileRecord& record = content.profiles.emplace_back();
    content.profiles.set_id(content.profiles.size() - 1, p.id);
    // The record is fresh from emplace_back and so all zeros, which UnpackOntoZeros needs.
    if constexpr (kLayoutIsNative)
      p.settings.UnpackOntoZeros({reinterpret_cast<std::uint8_t*>(&record), kSettingsSize});
    else
      UnpackSettings(p.settings, record);
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      UnpackIntoNew(p.buttons[s], record.buttons[s]);
      // A link to a row not in the image gives -1.
      record.buttons[s].macro_index = position(macro_at, p.macro[s]);
      record.buttons[s].gun_index = position(gun_at, p.gun[s]);
    }
    ClampCounts(record);
  }
  content.app_state.reserved = image.reserved;
}

// Runs of zeros and the bytes between them: [zeros: u16][length: u16][length bytes]..., little
// endian. A run of fewer than kShortest zeros stays among the bytes.
namespace {
constexpr std::size_t kShortest = 8;

void PutCount(std::vector<std::uint8_t>& out, std::size_t n) {
  out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
}

std::size_t GetCount(const std::uint8_t* at) { return static_cast<std::size_t>(at[0] | (at[1] << 8)); }

// Where the zeros starting at `from` end.
std::size_t ZerosEnd(std::span<const std::uint8_t> bytes, std::size_t from) {
  std::size_t i = from;
  // Eight bytes are tested at a time while eight remain, then byte by byte; ten zeros followed by
  // 5 give 10.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word != 0) break;
  }
  while (i < bytes.size() && bytes[i] == 0) ++i;
  return i;
}

// Calls zeros(at, n) and bytes(at, data, n) for each part of `packed`, in order; false when a
// call says to stop.
template <class Zeros, class Bytes>
bool ForEachPart(const std::vector<std::uint8_t>& packed, Zeros zeros, Bytes bytes) {
  std::size_t at = 0;
  // A tail shorter than a header is ignored; at counts the record bytes covered so far.
  for (std::size_t i = 0; i + 4 <= packed.size();) {
    const std::size_t z = GetCount(&packed[i]), n = GetCount(&packed[i + 2]);
    // The zeros of a part are handed over before its bytes, both with their offset in the record.
    if (!zeros(at, z)) return false;
    at += z;
    if (!bytes(at, packed.data() + i + 4, n)) return false;
    at += n;
    i += 4 + n;
  }
  return true;
}
}  // namespace

PackedRecord::PackedRecord(std::span<const std::uint8_t> encoded) {
  static_assert(ProfileRecord::kSize <= 0xFFFF, "a count of bytes is 16 bits");
  std::size_t i = 0;
  while (i < encoded.size()) {
    const std::size_t zeros_end = ZerosEnd(encoded, i);
    std::size_t end = zeros_end;
    while (end < encoded.size()) {
      if (encoded[end] != 0) {
        ++end;
        continue;
      }
      const std::size_t next = ZerosEnd(encoded, end);
      // Thirty-three bytes of ten zeros, then 5, 0, 7, then twenty zeros, pack to (10 zeros, bytes
      // 5 0 7) and (20 zeros, no bytes): the single zero stays among the bytes, being shorter than
      // kShortest, and zeros reaching the end always end a part.
      if (next - end >= kShortest || next == encoded.size()) break;
      end = next;
    }
    // Each part is its zero count, its byte count, then its bytes, each count two little-endian
    // bytes.
    PutCount(bytes_, zeros_end - i);
    PutCount(bytes_, end - zeros_end);
    bytes_.insert(bytes_.end(), encoded.begin() + static_cast<std::ptrdiff_t>(zeros_end),
                  encoded.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
}

std::optional<PackedRecord> PackedRecord::FromStored(std::span<const std::uint8_t> packed, std::size_t size) {
  std::size_t covered = 0, i = 0;
  while (i + 4 <= packed.size()) {
    const std::size_t n = GetCount(&packed[i + 2]);
    covered += GetCount(&packed[i]) + n;
    i += 4 + n;
  }
  // The parts must end exactly at the blob's end and cover no more than size; covering fewer is
  // allowed, the rest reading as zeros.
  if (i != packed.size() || covered > size) return std::nullopt;
  PackedRecord record;
  record.bytes_.assign(packed.begin(), packed.end());
  return record;
}

bool PackedRecord::SameAs(std::span<const std::uint8_t> encoded) const {
  std::size_t covered = 0;
  const bool same = ForEachPart(
      bytes_,
      [&](std::size_t at, std::size_t n) {
        covered = at + n;
        // A zero run matches when encoded holds only zeros across it.
        return covered <= encoded.size() && ZerosEnd(encoded.subspan(0, covered), at) == covered;
      },
      [&](std::size_t at, const std::uint8_t* data, std::size_t n) {
        covered = at + n;
        return covered <= encoded.size() && std::memcmp(encoded.data() + at, data, n) == 0;
      });
  // The parts must cover encoded exactly; a packed record shorter or longer than it differs.
  return same && covered == encoded.size();
}

void PackedRecord::UnpackOntoZeros(std::span<std::uint8_t> out) const {
  for (std::size_t i = 0, at = 0; i + 4 <= bytes_.size();) {
    const std::size_t n = GetCount(&bytes_[i + 2]);
    at += GetCount(&bytes_[i]);
    // A part reaching past out stops the copy; the parts after it are not applied.
    if (at + n > out.size()) return;
    if (n > 0) std::memcpy(out.data() + at, bytes_.data() + i + 4, n);
    at += n;
    i += 4 + n;
  }
}

void PackedRecord::Unpack(std::span<std::uint8_t> out) const {
  std::size_t covered = 0;
  (void)ForEachPart(
      bytes_,
      [&](std::size_t at, std::size_t n) {
        if (at + n > out.size()) return false;
        std::memset(out.data() + at, 0, n);
        covered = at + n;
        return true;
      },
      [&](std::size_t at, const std::uint8_t* data, std::size_t n) {
        if (at + n > out.size()) return false;
        std::memcpy(out.data() + at, data, n);
        covered = at + n;
        return true;
      });
  // Bytes past the last part are zeroed, so all of out is written.
  if (covered < out.size()) std::memset(out.data() + covered, 0, out.size() - covered);
}

// --- the rules of following the application in front: a handful of rows, read and written
// whole inside the caller's transaction.

namespace {

// Stores made before the rules were used have the table without the last two columns; they are
// added when the rules are first written. Readers of that schema never read the table.
Result<bool> RulesHaveAllColumns(Database& db) {
  auto stmt = db.Prepare("SELECT count(*) FROM pragma_table_info('rules') WHERE name IN ('enabled', 'profile_name')");
  if (!stmt) return Error{stmt.error()};
  auto row = stmt->Step();
  if (!row) return Error{row.error()};
  // Both columns must exist for the full form.
  return *row && stmt->Int(0) == 2;
}

constexpr const char* kFallbackKey = "follow_fallback";            // a profile's row, or "keep"
constexpr const char* kFallbackNameKey = "follow_fallback_name";  // its name when it was set

}  // namespace

Status StoreDb::ReadRules(FollowRules& out) {
  out = FollowRules{};
  auto full = RulesHaveAllColumns(db_);
  if (!full) return Error{full.error()};
  // In the older layout every rule reads as enabled; in the full one a rule whose profile is gone
  // shows the name stored with it.
  auto stmt = db_.Prepare(*full ? "SELECT r.app_id, r.executable, r.title, p.id, coalesce(p.name, r.profile_name), r.enabled "
                                  "FROM rules r LEFT JOIN profiles p ON p.id = r.profile ORDER BY r.position, r.id"
                                : "SELECT r.app_id, r.executable, r.title, p.id, coalesce(p.name, ''), 1 "
                                  "FROM rules r LEFT JOIN profiles p ON p.id = r.profile ORDER BY r.position, r.id");
  if (!stmt) return Error{stmt.error()};
  for (;;) {
    auto row = stmt->Step();
    if (!row) return Error{row.error()};
    if (!*row) break;
    FollowRule rule;
    rule.app = stmt->Text(0);
    rule.exe = stmt->Text(1);
    rule.title = stmt->Text(2);
    rule.profile = stmt->IsNull(3) ? 0 : stmt->Int(3);
    rule.profile_name = FromUtf8(stmt->Text(4));
    rule.enabled = stmt->Int(5) != 0;
    out.rules.push_back(std::move(rule));
  }
  auto meta = db_.Prepare("SELECT key, value FROM meta WHERE key IN (?1, ?2)");
  if (!meta) return Error{meta.error()};
  meta->Bind(1, std::string_view(kFallbackKey)).Bind(2, std::string_view(kFallbackNameKey));
  std::string fallback, fallback_name;
  for (;;) {
    auto row = meta->Step();
    if (!row) return Error{row.error()};
    if (!*row) break;
    (meta->Text(0) == kFallbackKey ? fallback : fallback_name) = meta->Text(1);
  }
  // No fallback, or "keep", leaves the default fallback of FollowRules.
  if (fallback.empty() || fallback == "keep") return {};
  std::int64_t id = 0;
  const auto [end, parsed] = std::from_chars(fallback.data(), fallback.data() + fallback.size(), id);
  if (parsed != std::errc() || end != fallback.data() + fallback.size() || id <= 0) {
    // Not a profile's row (written by hand): shown as a profile that is gone, so the fallback
    // can be set again.
    out.fallback = 0;
    out.fallback_name = FromUtf8(fallback_name.empty() ? fallback : fallback_name);
    return {};
  }
  auto name = ProfileName(id);
  if (!name) return Error{name.error()};
  // A row whose profile is gone gives fallback 0 and the name stored with it.
  out.fallback = *name ? id : 0;
  out.fallback_name = FromUtf8(name->value_or(fallback_name));
  return {};
}

Result<std::optional<std::string>> StoreDb::ProfileName(std::int64_t id) {
  auto stmt = db_.Prepare("SELECT name FROM profiles WHERE id = ?1");
  if (!stmt) return Error{stmt.error()};
  auto row = stmt->Bind(1, id).Step();
  if (!row) return Error{row.error()};
  // A missing row is not an error but an empty optional.
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->Text(0));
}

Status StoreDb::WriteRules(const FollowRules& rules) {
  if (read_only_) return Error{"the store is open read-only"};
  // Columns missing from an older table are added before the rules are written.
  for (const auto& [name, column] : {std::pair{"enabled", "enabled INTEGER NOT NULL DEFAULT 1"},
                                     std::pair{"profile_name", "profile_name TEXT NOT NULL DEFAULT ''"}}) {
    auto has = db_.QueryInt(std::string("SELECT count(*) FROM pragma_table_info('rules') WHERE name = '") + name + "'");
    if (!has) return Error{has.error()};
    if (*has == 0)
      if (Status s = db_.Exec(std::string("ALTER TABLE rules ADD COLUMN ") + column); !s) return s;
  }
  // The rules are written whole: every row goes and the list is inserted again.
  if (Status s = db_.Exec("DELETE FROM rules"); !s) return s;
  // The subselect turns the id of a profile that no longer exists into NULL, which the foreign key
  // accepts.
  auto insert = db_.Prepare(
      "INSERT INTO rules (position, app_id, executable, title, profile, enabled, profile_name) "
      "VALUES (?1, ?2, ?3, ?4, (SELECT id FROM profiles WHERE id = ?5), ?6, ?7)");
  if (!insert) return Error{insert.error()};
  std::int64_t position = 0;
  for (const FollowRule& rule : rules.rules) {
    // Positions start at kPositionStep and rise by it.
    position += kPositionStep;
    if (Status s = insert->Bind(1, position)
                       .Bind(2, std::string_view(rule.app))
                       .Bind(3, std::string_view(rule.exe))
                       .Bind(4, std::string_view(rule.title))
                       .Bind(5, rule.profile)
                       .Bind(6, std::int64_t{rule.enabled})
                       .Bind(7, std::string_view(ToUtf8(rule.profile_name)))
                       .Run();
        !s)
      return s;
  }
  // The key is inserted, or its value replaced when it exists.
  auto meta = db_.Prepare("INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = ?2");
  if (!meta) return Error{meta.error()};
  // An unset fallback is stored as "keep".
  const std::string fallback = rules.fallback ? std::to_string(*rules.fallback) : "keep";
  if (Status s = meta->Bind(1, std::string_view(kFallbackKey)).Bind(2, std::string_view(fallback)).Run(); !s) return s;
  if (Status s = meta->Bind(1, std::string_view(kFallbackNameKey)).Bind(2, std::string_view(ToUtf8(rules.fallback_name))).Run(); !s)
    return s;
  // Other programs learn of the change as of any other: the generation moves.
  return db_.Exec("UPDATE state SET generation = generation + 1 WHERE id = 1");
}

}  // namespace mw
