/*
 * Tests ConfigStore on its SQL database in a temporary Data folder. The cases cover creation,
 * round trips, migration from the legacy files and export back to them, damaged and unreadable
 * databases, read-only folders, settings-only opens, two stores committing to one database, and
 * the library operations that keep button links in step with macros and guns. StoreTest makes a
 * fresh ConfigStore on every Open or Load, so two calls act as two instances sharing one file.
 * Records are compared by their encoded bytes, against what test::StoredContent reads back
 * separately. Commit applies a change to what is stored and leaves memory equal to it, or fails
 * and stores none of it.
 */
#include "store/config_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "catalogue/functions.h"
#include "store/legacy_store.h"
#include "store/library_names.h"
#include "store/sqlite_db.h"
#include "store/store_db.h"
#include "catalogue/profile_defaults.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

namespace mw {
namespace {
namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 public:
  // Every store file lives in Data under the temporary folder, so removing data() resets a case.
  fs::path data() const { return dir_ / "Data"; }
  fs::path file(const char* name) const { return data() / name; }

  // A store opened once; its warnings when asked.
  std::unique_ptr<ConfigStore> Open(std::vector<std::string>* warnings = nullptr) const {
    // Open makes the store and opens it; the shipped settings for 3335 give the defaults the tests
    // expect, such as a first DPI value of 10.
    auto store = std::make_unique<ConfigStore>(data(), mw::test::ShippedSettings(3335));
    auto w = store->Open();
    if (warnings) *warnings = w;
    return store;
  }
  // What a second instance reads from the database is what `store` holds, byte for byte.
  void ExpectStored(const ConfigStore& store) const {
    // StoredContent reads the folder apart from the given store; an empty unavailable string means
    // that read succeeded.
    const test::Stored stored = test::StoredContent(data());
    EXPECT_EQ(stored.unavailable, "");
    ExpectSame(stored.profiles, store.profiles);
    ExpectSame(stored.macros, store.macros);
    ExpectSame(stored.guns, store.guns);
    EXPECT_EQ(stored.current_profile, store.current_profile());
  }
  template <class Records, class Others>  // vectors or record lists
  static void ExpectSame(const Records& a, const Others& b) {
    ASSERT_EQ(a.size(), b.size());
    // Records are compared by their encoded bytes, so every encoded byte counts, and the counts
    // must match first.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(EncodeToBytes(a[i]), EncodeToBytes(b[i])) << "record " << i;
  }
  static std::vector<std::vector<std::uint8_t>> OldFiles(const fs::path& dir) {
    std::vector<std::vector<std::uint8_t>> files;
    // Reads the legacy files in the order of LegacyStore::kFiles, so two results compare file by
    // file.
    for (const char* name : LegacyStore::kFiles) files.push_back(test::ReadBytes(dir / name));
    return files;
  }

  // A store loaded the way start-up does it.
  std::unique_ptr<ConfigStore> Load(std::vector<std::string>* warnings = nullptr) {
    // Unlike Open, this calls LoadAppState and then LoadAll, joining both lists of warnings in
    // that order.
    auto store = std::make_unique<ConfigStore>(data(), mw::test::ShippedSettings(3335));
    auto w = store->LoadAppState();
    auto more = store->LoadAll();
    w.insert(w.end(), more.begin(), more.end());
    if (warnings) *warnings = w;
    return store;
  }

  // Fills the first actions entries with copies of one action; actions must be within the room of
  // m.actions.
  static MacroRecord Macro(std::u16string_view folder, std::u16string_view name, std::uint16_t actions = 1) {
    MacroRecord m{};
    SetText(m.folder, folder);
    SetText(m.name, name);
    m.loop_count = 1;
    m.action_count = actions;
    for (std::uint16_t i = 0; i < actions; ++i) m.actions[i] = MacroAction{.code = 4, .kind = 1, .delay = 10};
    return m;
  }
  // A folder record sets is_folder and only the folder name; items name it in their own folder
  // field.
  static MacroRecord Folder(std::u16string_view folder) {
    MacroRecord m{};
    SetText(m.folder, folder);
    m.is_folder = 1;
    return m;
  }
  static GunRecord Gun(std::u16string_view folder, std::u16string_view name) {
    GunRecord g{};
    SetText(g.folder, folder);
    SetText(g.name, name);
    g.bullet_count = 30;
    g.steps[0] = GunStep{.dx = 1, .dy = 2, .reserved8 = 0, .interval = 10};
    return g;
  }
  // Sets a slot's function and both its links; -1 is the value used for no item.
  static void Bind(ProfileRecord& p, std::size_t slot, std::uint8_t function, int macro, int gun = -1) {
    p.buttons[slot].function = function;
    p.buttons[slot].macro_index = macro;
    p.buttons[slot].gun_index = gun;
  }

  test::TempDir dir_;
};

// ---------------------------------------------------------------- the database

// The image keeps each row packed: every byte comes back, and a change anywhere (in a run of
// zeros, among the bytes, at either end, or in the length) is seen.
TEST(PackedRecord, GivesBackEveryByteAndSeesEveryChange) {
  // The cases are empty, all zeros, all one byte, and 1836 bytes with a few set bytes at both
  // ends, side by side at 30 and 31, and far apart. Each set byte is its index with the low bit
  // on, so none is zero: 200 becomes 201.
  std::vector<std::vector<std::uint8_t>> cases = {{}, std::vector<std::uint8_t>(40, 0), std::vector<std::uint8_t>(40, 7)};
  std::vector<std::uint8_t> mixed(1836, 0);
  for (std::size_t i : {0u, 3u, 5u, 9u, 30u, 31u, 200u, 1200u, 1835u}) mixed[i] = static_cast<std::uint8_t>(i | 1);
  cases.push_back(mixed);
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    const PackedRecord packed(bytes);
    // out starts as 0xEE, so Unpack must write every byte, zeros included; UnpackOntoZeros is
    // given an already zeroed buffer.
    std::vector<std::uint8_t> out(bytes.size(), 0xEE);
    packed.Unpack(out);
    EXPECT_EQ(out, bytes);
    std::vector<std::uint8_t> onto_zeros(bytes.size(), 0);
    packed.UnpackOntoZeros(onto_zeros);
    EXPECT_EQ(onto_zeros, bytes);
    EXPECT_TRUE(packed.SameAs(bytes));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      auto changed = bytes;
      // Flipping bit 6 of each byte in turn tests SameAs at every position, inside runs of zeros
      // as well as among set bytes.
      changed[i] ^= 0x40;
      ASSERT_FALSE(packed.SameAs(changed)) << "a change at " << i;
    }
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(packed.SameAs(longer));
    if (!bytes.empty()) {
      // A copy one byte shorter must differ too, as does the one byte longer above.
      EXPECT_FALSE(packed.SameAs(std::span(bytes).first(bytes.size() - 1)));
    }
  }
}

TEST_F(StoreTest, FreshFolderGetsADatabaseWithOneDefaultProfile) {
  std::vector<std::string> warnings;
  auto store = Open(&warnings);
  // gtest evaluates the streamed message only on failure, so warnings[0] is never read from an
  // empty list.
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  EXPECT_TRUE(fs::is_regular_file(file(kStoreDatabaseFile)));
  // A fresh folder gets no legacy files; the database alone holds the default profile.
  for (const char* old : LegacyStore::kFiles) EXPECT_FALSE(fs::exists(file(old))) << old;
  EXPECT_EQ(store->read_only_reason(), "");
  EXPECT_EQ(store->migrated_from(), "");
  ASSERT_EQ(store->profiles.size(), 1u);
  EXPECT_EQ(GetText(store->CurrentProfile().name), u"Profile1");
  EXPECT_EQ(store->CurrentProfile().dpi_value[0], 10);  // sensor 3335 defaults
  ExpectStored(*store);
}

// A database half built by a program killed meanwhile is cleared away when the store is made;
// one a running program is building is left to it.
TEST_F(StoreTest, AHalfBuiltDatabaseOfAKilledProgramGoes) {
  // The forked child exits at once and is reaped, so its pid is a real number that no live process
  // holds.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // its number now names no process
  fs::create_directories(data());
  // Half-built files end in .new- and a pid. The dead pid's file and its -wal companion must go;
  // the file of this test's parent, which is alive, must stay, as must a name whose suffix is no
  // pid.
  const std::string dead = "." + std::string(kStoreDatabaseFile) + ".new-" + std::to_string(child);
  const std::string alive = "." + std::string(kStoreDatabaseFile) + ".new-" + std::to_string(::getppid());
  for (const std::string& name : {dead, dead + "-wal", alive, std::string(".mousewright.db.new-x")})
    test::WriteBytes(data() / name, std::vector<std::uint8_t>(100, 1));
  // The cleanup runs when the store is made, so Open alone triggers it.
  auto store = Open();
  ASSERT_EQ(store->unavailable_reason(), "");
  EXPECT_FALSE(fs::exists(data() / dead));
  EXPECT_FALSE(fs::exists(data() / (dead + "-wal")));
  EXPECT_TRUE(fs::exists(data() / alive));
  EXPECT_TRUE(fs::exists(data() / ".mousewright.db.new-x"));
}

TEST_F(StoreTest, RecordsWithLinksRoundTripByteForByte) {
  auto store = Open();
  // The change touches profiles, both libraries and the selection, so every file bit is given.
  ASSERT_TRUE(store->Commit(kAllStoreFiles, [](ConfigStore& s) {
    s.profiles.push_back(s.profiles[0]);
    SetText(s.profiles[1].name, u"Second");
    // A value deep inside a button's copied macro actions shows that whole records round trip, not
    // only names and links.
    s.profiles[1].buttons[4].macro_actions[3].dx = -9;
    s.macros = {Folder(u"F"), Macro(u"F", u"m1", 3), Macro(u"F", u"m2", 40)};
    s.guns = {Gun(u"G", u"ak"), Gun(u"G", u"m4")};
    Bind(s.profiles[1], 4, kFunctionMacro, 2);
    Bind(s.profiles[1], 16, kFunctionGun, -1, 1);
    // Function 7 is not the macro function, yet its macro index of 1 must be stored and read back
    // as it is.
    Bind(s.profiles[0], 5, 7, 1);  // a link kept by a button of another function
    s.SelectProfile(1);
  }));
  ExpectStored(*store);
  // Written back unchanged by another instance, the records stay as they are.
  auto again = Open();
  // Committing with no change still writes what was read, and the stored bytes must come out the
  // same.
  ASSERT_TRUE(again->Commit(kAllStoreFiles));
  ExpectStored(*store);
}

// Old files as earlier versions left them: two profiles, both libraries with folders, buttons
// playing items by their positions, and the current profile.
LegacyStore OldStore() {
  // The 1 here becomes current_profile after migration, as checked below.
  LegacyStore old;
  old.app_state = {1, 7};
  old.profiles = {test::DefaultProfile(3335), test::DefaultProfile(3335)};
  SetText(old.profiles[0].name, u"Work");
  SetText(old.profiles[1].name, u"Play");
  old.macros = {StoreTest::Folder(u"F"), StoreTest::Macro(u"F", u"a", 2), StoreTest::Macro(u"F", u"b", 3)};
  // The first gun record is made a folder by hand, so the gun library holds folder G and then item
  // ak.
  old.guns = {GunRecord{}, StoreTest::Gun(u"G", u"ak")};
  SetText(old.guns[0].folder, u"G");
  old.guns[0].is_folder = 1;
  StoreTest::Bind(old.profiles[0], 4, kFunctionMacro, 2);
  // Profile 1's slot 5 links macro 1 and also carries gun index 1, and slot 16 links gun 1;
  // migration must keep each position.
  StoreTest::Bind(old.profiles[1], 5, kFunctionMacro, 1, 1);
  StoreTest::Bind(old.profiles[1], 16, kFunctionGun, -1, 1);
  return old;
}

TEST_F(StoreTest, OldFilesMigrateOnceAndExportGivesThemBackByteForByte) {
  const LegacyStore old = OldStore();
  ASSERT_TRUE(WriteLegacyStore(data(), old));
  const auto originals = OldFiles(data());

  std::vector<std::string> warnings;
  auto store = Open(&warnings);
  // Migration gives exactly one warning, that the old files were kept unchanged, and migrated_from
  // names every legacy file.
  ASSERT_EQ(warnings.size(), 1u) << warnings[0];
  EXPECT_NE(warnings[0].find("kept unchanged"), std::string::npos) << warnings[0];
  for (const char* name : LegacyStore::kFiles) EXPECT_NE(store->migrated_from().find(name), std::string::npos) << name;
  ExpectSame(store->profiles, old.profiles);
  ExpectSame(store->macros, old.macros);
  ExpectSame(store->guns, old.guns);
  EXPECT_EQ(store->current_profile(), 1);
  ExpectStored(*store);
  // The old files stay as they were, byte for byte.
  EXPECT_EQ(OldFiles(data()), originals);

  std::vector<std::string> reopened;
  (void)Open(&reopened);
  EXPECT_TRUE(reopened.empty()) << reopened[0];  // migrated once

  // ExportLegacy writes the legacy files into another folder, equal byte for byte to the
  // originals.
  ASSERT_TRUE(store->ExportLegacy(dir_ / "export"));
  EXPECT_EQ(OldFiles(dir_ / "export"), originals);
  EXPECT_FALSE(store->ExportLegacy(data()));  // never over the store's own folder
}

TEST_F(StoreTest, OldFilesWithFaultsMigrateWhatIsWholeAndSaySo) {
  // profile encodes a default profile under the given name, and cat joins byte vectors, so files
  // can be built from whole and partial records.
  const auto profile = [](std::u16string_view name) {
    ProfileRecord p = test::DefaultProfile(3335);
    SetText(p.name, name);
    return EncodeToBytes(p);
  };
  const auto cat = [](std::vector<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  MacroRecord long_macro = Macro(u"F", u"long");
  long_macro.action_count = 999;
  GunRecord long_gun = Gun(u"G", u"g");
  long_gun.bullet_count = 200;
  // Eight bytes of Data.bin whose first byte is 1: each case that writes it expects current
  // profile 1.
  const std::vector<std::uint8_t> one{1, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::vector<std::uint8_t>>> files;
    std::vector<std::u16string> profiles;
    int current;
    const char* warning;
  };
  // c is encoded once so that its first 100 bytes can stand for a record cut short.
  const auto c = profile(u"C");
  // A trailing partial record is dropped. A name equal to another but for case gets _1. Counts too
  // large are clamped. An extra byte in Data.bin is reported. An empty profile.bin gets a default
  // Profile1, and a current profile out of range falls back to 0.
  const Case cases[] = {
      {"a partial record ends profile.bin",
       {{"profile.bin", cat({profile(u"A"), profile(u"B"), {c.begin(), c.begin() + 100}})}, {"Data.bin", one}},
       {u"A", u"B"}, 1, "100 bytes of an incomplete record; 2 whole records were taken"},
      {"two profiles of one name", {{"profile.bin", cat({profile(u"A"), profile(u"a")})}, {"Data.bin", one}},
       {u"A", u"a_1"}, 1, "two profiles were called a; the second is now a_1"},
      {"counts beyond the records' room",
       {{"profile.bin", profile(u"A")}, {"macro.bin", EncodeToBytes(long_macro)}, {"gun.bin", EncodeToBytes(long_gun)}},
       {u"A"}, 0, "they were clamped"},
      {"Data.bin with a stray byte", {{"profile.bin", cat({profile(u"A"), profile(u"B")})}, {"Data.bin", {1, 0, 0, 0, 0, 0, 0, 0, 0xEE}}},
       {u"A", u"B"}, 1, "9 bytes instead of 8"},
      {"no profile, a current profile out of range", {{"profile.bin", {}}, {"Data.bin", {5, 0, 0, 0, 0, 0, 0, 0}}},
       {u"Profile1"}, 0, "current profile 5 does not exist"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(data());
    for (const auto& [name, bytes] : k.files) test::WriteBytes(file(name), bytes);
    std::vector<std::string> warnings;
    auto store = Open(&warnings);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) { return w.find(k.warning) != std::string::npos; }))
        << testing::PrintToString(warnings);
    std::vector<std::u16string> names;
    for (const ProfileRecord& p : store->profiles) names.push_back(GetText(p.name));
    EXPECT_EQ(names, k.profiles);
    EXPECT_EQ(store->current_profile(), k.current);
    // Only the clamping case has macros or guns, and each was written over the maximum, so each
    // must now be at it.
    for (const MacroRecord& m : store->macros) EXPECT_EQ(m.action_count, kMaxMacroActions);
    for (const GunRecord& g : store->guns) EXPECT_EQ(g.bullet_count, kMaxGunSteps);
    ExpectStored(*store);
    // Even faulty old files are left untouched.
    for (const auto& [name, bytes] : k.files) EXPECT_EQ(test::ReadBytes(file(name)), bytes) << name;
  }
}

TEST_F(StoreTest, AnOldFileThatCannotBeReadStopsTheMigration) {
  // profile.bin becomes something that cannot be read as a file, while macro.bin beside it is
  // whole.
  const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
  };
  for (const auto& [kind, make] : cases) {
    SCOPED_TRACE(kind);
    fs::remove_all(data());
    fs::create_directories(data());
    const auto macros = EncodeToBytes(Macro(u"F", u"a"));
    test::WriteBytes(file("macro.bin"), macros);
    make(file("profile.bin"));
    auto store = Open();
    // The store is unavailable and names profile.bin; it loads nothing rather than part, refuses a
    // default profile, creates no database and leaves macro.bin as it was.
    EXPECT_NE(store->unavailable_reason().find("profile.bin"), std::string::npos) << store->unavailable_reason();
    EXPECT_TRUE(store->profiles.empty());
    EXPECT_TRUE(store->macros.empty());
    EXPECT_FALSE(store->CreateDefaultProfile());
    EXPECT_FALSE(fs::exists(file(kStoreDatabaseFile)));
    EXPECT_EQ(test::ReadBytes(file("macro.bin")), macros);
  }
}

TEST_F(StoreTest, ADatabaseThatCannotBeReadLeavesTheStoreUnavailable) {
  const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"mode 000", [](const fs::path& p) { ASSERT_EQ(::chmod(p.c_str(), 0), 0); }},
  };
  for (const auto& [kind, make] : cases) {
    SCOPED_TRACE(kind);
    fs::remove_all(data());
    (void)Open();  // a good database, then made unreadable
    // A FIFO or folder needs the file removed first so the path can become the other kind; mode
    // 000 keeps the file and clears its permissions.
    if (std::string(kind) != "mode 000") fs::remove(file(kStoreDatabaseFile));
    make(file(kStoreDatabaseFile));
    std::unique_ptr<ConfigStore> store;
    {
      // Root can read a mode-000 file regardless of its bits, and this guard covers that case.
      test::AsNobodyWhenRoot as_nobody(dir_.path());
      store = Open();
      EXPECT_FALSE(store->CreateDefaultProfile());
    }
    // The reason must name the database file.
    EXPECT_NE(store->unavailable_reason().find(kStoreDatabaseFile), std::string::npos) << store->unavailable_reason();
    EXPECT_TRUE(store->profiles.empty());  // no profile made up in its place
    EXPECT_EQ(std::distance(fs::directory_iterator(data()), fs::directory_iterator()), 1);  // nothing set aside or made
  }
}

TEST_F(StoreTest, ADamagedDatabaseIsCopiedAsideAndReplaced) {
  // 8192 random bytes are not a database, so the open finds the file damaged.
  const auto garbage = test::RandomBytes(8192, 5);
  test::WriteBytes(file(kStoreDatabaseFile), garbage);
  std::vector<std::string> warnings;
  auto store = Open(&warnings);
  EXPECT_EQ(store->unavailable_reason(), "");
  ASSERT_EQ(store->profiles.size(), 1u);
  fs::path aside;
  // The copy set aside is found by its prefix; it must hold the garbage exactly, and the one
  // warning gives its path and that 0 profiles were recovered.
  for (const auto& entry : fs::directory_iterator(data()))
    if (entry.path().filename().string().starts_with("mousewright.db.damaged-")) aside = entry.path();
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(test::ReadBytes(aside), garbage);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("kept as " + aside.string()), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("Recovered 0 profiles"), std::string::npos) << warnings[0];
  ExpectStored(*store);
}

// A store opened for settings alone holds empty stand-ins for buttons and libraries: it changes
// settings, and refuses anything that would write the stand-ins over what is stored.
TEST_F(StoreTest, ASettingsOnlyStoreChangesSettingsAndNothingElse) {
  // A full store first stores a folder, a macro and a button linked to it, something the lean
  // store must not overwrite.
  auto full = Open();
  ASSERT_TRUE(full->Commit(kAllStoreFiles, [](ConfigStore& s) {
    s.macros = {Folder(u"F"), Macro(u"F", u"a", 2)};
    Bind(s.profiles[0], 4, kFunctionMacro, 1);
  }));
  const auto lean = [this] {
    auto store = std::make_unique<ConfigStore>(data(), mw::test::ShippedSettings(3335));
    // With settings_only_open set before Open, the store loads profiles but leaves the libraries
    // empty.
    store->settings_only_open = true;
    (void)store->Open();
    return store;
  };
  auto settings = lean();
  ASSERT_EQ(settings->profiles.size(), 1u);
  EXPECT_TRUE(settings->macros.empty());
  // A change confined to kProfilesFileBit and to a profile setting is accepted.
  ASSERT_TRUE(settings->Commit(kProfilesFileBit, [](ConfigStore& s) { s.profiles[0].light_brightness = 77; }));
  const std::vector<std::pair<const char*, StoreChange>> refused = {
      {"a button", [](ConfigStore& s) { s.profiles[0].buttons[4].function = 1; }},
      {"a library item", [](ConfigStore& s) { s.macros.push_back(Folder(u"G")); }},
      {"a new profile", [](ConfigStore& s) { s.profiles.push_back(s.profiles[0]), SetText(s.profiles.back().name, u"x"); }},
  };
  for (const auto& [what, change] : refused) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(lean()->Commit(kAllStoreFiles, change));
  }
  // The stored profile has the new brightness yet keeps its macro binding, and both library
  // records remain.
  const auto stored = test::StoredContent(data());
  EXPECT_EQ(stored.current().light_brightness, 77);
  EXPECT_EQ(stored.current().buttons[4].function, kFunctionMacro);
  EXPECT_EQ(stored.current().buttons[4].macro_index, 1);
  EXPECT_EQ(stored.macros.size(), 2u);
}

// One bad page loses the rows on it, never the table, and buttons keep the items they play.
// A database of the first version holds each record whole: it is read as it is, a look at it
// changes nothing, and the first open that may write packs every row in one transaction.
TEST_F(StoreTest, AFirstVersionDatabaseIsReadAndThenPacked) {
  // A folder, a macro, a gun and two links are first stored in the current packed format.
  ASSERT_TRUE(Open()->Commit(kAllStoreFiles, [](ConfigStore& s) {
    s.macros.push_back(Folder(u"F"));
    s.macros.push_back(Macro(u"F", u"m", 3));
    s.guns.push_back(Gun(u"G", u"g"));
    Bind(s.profiles[0], 4, kFunctionMacro, 1);
    Bind(s.profiles[0], 5, kFunctionGun, -1, 0);
  }));
  const test::Stored before = test::StoredContent(data());
  // For each packed column, its table.field name and its whole record size; profiles.settings
  // holds the bytes of ProfileRecord before buttons.
  const std::pair<const char*, std::size_t> columns[] = {{"profiles.settings", offsetof(ProfileRecord, buttons)},
                                                         {"buttons.binding", ButtonBinding::kSize},
                                                         {"macros.record", MacroRecord::kSize},
                                                         {"guns.record", GunRecord::kSize}};
  // sizes reads length() of each column in every row, so packed rows can be told from whole ones.
  const auto sizes = [&](Database& db) {  // the length of every stored record, column by column
    std::vector<std::int64_t> out;
    for (const auto& [column, size] : columns) {
      const std::string name(column), table = name.substr(0, name.find('.')), field = name.substr(name.find('.') + 1);
      auto read = db.Prepare("SELECT length(" + field + ") FROM " + table);
      for (auto row = read->Step(); row && *row; row = read->Step()) out.push_back(read->Int(0));
    }
    return out;
  };
  {  // as the first version wrote it
    // Each row is rewritten as its whole unpacked record and schema is set back to 1, giving a
    // first-version database.
    auto db = Database::Open(file(kStoreDatabaseFile), Database::Mode::kReadWrite);
    ASSERT_TRUE(db);
    for (const auto& [column, size] : columns) {
      const std::string name(column), table = name.substr(0, name.find('.')), field = name.substr(name.find('.') + 1);
      std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> rows;
      auto read = db->Prepare("SELECT id, " + field + " FROM " + table);
      for (auto row = read->Step(); row && *row; row = read->Step()) {
        auto packed = PackedRecord::FromStored(read->Blob(1), size);
        ASSERT_TRUE(packed) << column;
        std::vector<std::uint8_t> whole(size);
        packed->Unpack(whole);
        rows.emplace_back(read->Int(0), whole);
      }
      auto write = db->Prepare("UPDATE " + table + " SET " + field + " = ?2 WHERE id = ?1");
      for (const auto& [id, whole] : rows) ASSERT_TRUE(write->Bind(1, id).Bind(2, whole).Run());
    }
    ASSERT_TRUE(db->Exec("UPDATE meta SET value = '1' WHERE key = 'schema'"));
    // Every stored length must now be one of the four whole sizes.
    for (std::int64_t size : sizes(*db)) ASSERT_TRUE(size == 336 || size == 1836 || size == 856 || size == 576);
  }
  // The file bytes are kept so a read-only look can be shown to change nothing.
  const auto first_version = test::ReadBytes(file(kStoreDatabaseFile));
  const test::Stored looked = test::StoredContent(data());
  ASSERT_EQ(looked.unavailable, "");
  ExpectSame(looked.profiles, before.profiles);
  ExpectSame(looked.macros, before.macros);
  ExpectSame(looked.guns, before.guns);
  EXPECT_EQ(test::ReadBytes(file(kStoreDatabaseFile)), first_version);

  std::vector<std::string> warnings;
  // The first open that may write upgrades it with no warnings and the same records. schema
  // becomes 2, and every length falls under 336, the smallest whole size of the four.
  auto store = Open(&warnings);
  EXPECT_TRUE(warnings.empty());
  ExpectSame(store->profiles, before.profiles);
  ExpectSame(store->macros, before.macros);
  ExpectStored(*store);
  auto db = Database::Open(file(kStoreDatabaseFile), Database::Mode::kReadOnly);
  ASSERT_TRUE(db);
  const auto schema2 = db->QueryInt("SELECT count(*) FROM meta WHERE key = 'schema' AND value = '2'");
  ASSERT_TRUE(schema2);
  EXPECT_EQ(*schema2, 1);
  for (std::int64_t size : sizes(*db)) EXPECT_LT(size, 336);
}

TEST_F(StoreTest, ADamagedPageLosesOnlyItsRows) {
  // 400 macros make the database span more than 20 pages of 4096 bytes, so one page among their
  // rows can be wrecked.
  constexpr int kItems = 400;
  ASSERT_TRUE(Open()->Commit(kAllStoreFiles, [](ConfigStore& s) {
    s.macros.push_back(Folder(u"F"));
    for (int i = 0; i < kItems; ++i) s.macros.push_back(Macro(u"F", FromUtf8("m" + std::to_string(i))));
    // Index 0 is the folder, so kItems is the position of the last macro.
    Bind(s.profiles[0], 4, kFunctionMacro, kItems);  // the last macro
  }));
  // The rules of following the application are kept too, their profile found again by name.
  ASSERT_TRUE(Open()->ChangeRules([](FollowRules& rules, const ConfigStore::FindRuleProfile& find) -> Status {
    // find returns the profile's id and name or an error, which the lambda passes on.
    auto profile = find("0");
    if (!profile) return Error{profile.error()};
    FollowRule rule;
    rule.app = "game";
    rule.profile = profile->id;
    rule.profile_name = profile->name;
    rules.rules = {rule};
    return {};
  }));
  auto bytes = test::ReadBytes(file(kStoreDatabaseFile));
  ASSERT_GT(bytes.size(), 20u * 4096);
  // The file is searched for the middle macro's name, which lies on a page holding macro rows.
  const std::string among = "m" + std::to_string(kItems / 2);  // a page among the macros' rows
  const auto at = std::search(bytes.begin(), bytes.end(), among.begin(), among.end());
  ASSERT_NE(at, bytes.end());
  // Dividing the offset by 4096 gives the page: an offset of 90000 is page 21, bytes 86016 to
  // 90111, all set to 0xA5.
  const std::size_t page = static_cast<std::size_t>(at - bytes.begin()) / 4096;
  std::fill(bytes.begin() + static_cast<long>(page * 4096), bytes.begin() + static_cast<long>((page + 1) * 4096), 0xA5);
  test::WriteBytes(file(kStoreDatabaseFile), bytes);
  std::vector<std::string> warnings;
  auto store = Open(&warnings);
  ASSERT_EQ(store->unavailable_reason(), "");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("was damaged"), std::string::npos) << warnings[0];
  // At most about a page of rows may be lost, leaving at least 340 of 400. Fewer than the 401
  // records written, folder included, must remain.
  EXPECT_GE(store->macros.size(), static_cast<std::size_t>(kItems - 60)) << warnings[0];  // a page of packed rows
  EXPECT_LT(store->macros.size(), static_cast<std::size_t>(kItems + 1));
  const ButtonBinding& b = store->profiles.at(0).buttons[4];
  ASSERT_EQ(b.function, kFunctionMacro);
  // The binding follows its macro by id, so after rows before it are lost its index still names
  // m399.
  ASSERT_GE(b.macro_index, 0);
  EXPECT_EQ(GetText(store->macros[static_cast<std::size_t>(b.macro_index)].name), FromUtf8("m" + std::to_string(kItems - 1)));
  ExpectStored(*store);
  const auto rules = store->ReadRules();
  ASSERT_TRUE(rules) << rules.error();
  ASSERT_EQ(rules->rules.size(), 1u);
  EXPECT_EQ(rules->rules[0].app, "game");
  // The rule keeps a non-zero profile id and the profile's current name, so the rules survived the
  // damage.
  EXPECT_NE(rules->rules[0].profile, 0);
  EXPECT_EQ(rules->rules[0].profile_name, GetText(store->profiles[0].name));
}

TEST_F(StoreTest, AReadOnlyFolderIsShownAndNeverWritten) {
  ASSERT_TRUE(Open()->Commit(kMacrosFileBit, [](ConfigStore& s) { s.macros = {Folder(u"F"), Macro(u"F", u"a")}; }));
  const auto before = test::ReadBytes(file(kStoreDatabaseFile));
  // Mode 0555 leaves the folder readable but lets nothing be created in it.
  ASSERT_EQ(::chmod(data().c_str(), 0555), 0);
  {
    test::AsNobodyWhenRoot as_nobody(dir_.path());
    std::vector<std::string> warnings;
    auto store = Open(&warnings);
    EXPECT_EQ(store->unavailable_reason(), "");
    EXPECT_NE(store->read_only_reason().find("read-only"), std::string::npos) << store->read_only_reason();
    ASSERT_EQ(store->profiles.size(), 1u);
    ASSERT_EQ(store->macros.size(), 2u);
    store->CurrentProfile().light_mode = 3;
    // Each write is refused, and memory keeps its counts; light_mode 3 stays in memory only.
    EXPECT_FALSE(store->SaveProfiles());
    EXPECT_FALSE(store->CreateDefaultProfile());
    EXPECT_FALSE(store->DeleteMacroFolder(u"F", 0).saved);
    EXPECT_EQ(store->profiles.size(), 1u);
    EXPECT_EQ(store->macros.size(), 2u);
  }
  ::chmod(data().c_str(), 0755);
  // The file is unchanged, and the stored profile lacks light_mode 3.
  EXPECT_EQ(test::ReadBytes(file(kStoreDatabaseFile)), before);
  EXPECT_NE(test::StoredContent(data()).current().light_mode, 3);
}

// ---------------------------------------------------------------- two instances on one store

// A button refers to its macro by id: when another instance deletes a macro before it, the
// button still plays its own, here and after this instance saves.
TEST_F(StoreTest, ALinkFollowsItsItemWhenAnotherInstanceDeletesOneBeforeIt) {
  auto window = Open();
  // Slot 4 plays macro b at position 2.
  ASSERT_TRUE(window->Commit(kAllStoreFiles, [](ConfigStore& s) {
    s.macros = {Folder(u"F"), Macro(u"F", u"a", 2), Macro(u"F", u"b", 3)};
    Bind(s.profiles[0], 4, kFunctionMacro, 2);
  }));
  auto other = Open();
  // The other instance removes macro a at position 1, so b moves to position 1 in what is stored.
  ASSERT_TRUE(other->Commit(kAllStoreFiles, [](ConfigStore& s) { s.RemoveMacro(1, 0); }));
  // After this commit the link must read 1, in this store and in a fresh one, with the light_mode
  // change kept.
  ASSERT_TRUE(window->Commit(kProfilesFileBit, [](ConfigStore& s) { s.profiles[0].light_mode = 3; }));
  const auto reopened = Open();
  for (const ConfigStore* s : {window.get(), reopened.get()}) {
    const ButtonBinding& b = s->profiles[0].buttons[4];
    EXPECT_EQ(b.function, kFunctionMacro);
    ASSERT_EQ(b.macro_index, 1);
    EXPECT_EQ(GetText(s->MacroAt(1)->name), u"b");
    EXPECT_EQ(s->profiles[0].light_mode, 3);
  }
}

// A staged edit is made again on what the other instance stored: it finds its profile though
// that was renamed meanwhile, whether the window commits or the saver thread saves it.
TEST_F(StoreTest, AStagedEditLandsOnAProfileAnotherInstanceRenamed) {
  // Runs once through Commit and once through SaveStaged, the saver's path.
  for (const bool saver : {false, true}) {
    SCOPED_TRACE(saver ? "saver thread" : "commit");
    fs::remove_all(data());
    auto window = Open();
    // The edit is staged, not stored.
    window->EditCurrentProfile([](ProfileRecord& p) { p.light_speed = 9; });
    auto other = Open();
    // The other instance renames the same profile before the staged edit is saved.
    ASSERT_TRUE(other->Commit(kProfilesFileBit, [](ConfigStore& s) { SetText(s.profiles[0].name, u"Renamed"); }));
    if (saver) {
      // SaveStaged stores the edit and reports outside_change, since the stored profile changed
      // under it; ReloadIfChanged then brings memory up to date.
      const StagedSave saved = window->SaveStaged();
      ASSERT_TRUE(saved.status) << saved.status.error();
      EXPECT_TRUE(saved.outside_change);
      ASSERT_TRUE(window->ReloadIfChanged().ok());
    } else {
      // Commit with no file bits still lands the staged edit.
      ASSERT_TRUE(window->Commit(0));
    }
    EXPECT_FALSE(window->HasStaged());
    const test::Stored stored = test::StoredContent(data());
    ASSERT_EQ(stored.profiles.size(), 1u);
    EXPECT_EQ(GetText(stored.profiles[0].name), u"Renamed");
    EXPECT_EQ(stored.profiles[0].light_speed, 9);
    // Memory and storage agree: the profile is renamed and has light_speed 9.
    EXPECT_EQ(EncodeToBytes(window->profiles[0]), EncodeToBytes(stored.profiles[0]));
  }
}

TEST_F(StoreTest, StagedEditsLandOnAnotherProcesssChange) {
  auto window = Load();
  window->EditCurrentProfile([](ProfileRecord& p) { p.light_speed = 9; });
  // After the other store adds a profile and selects it, committing the staged edit keeps both
  // profiles and the new selection, with the edit on profile 0.
  auto other = Load();  // another process adds a profile and selects it
  ASSERT_TRUE(other->CreateDefaultProfile());
  ASSERT_TRUE(other->Commit(kAppStateFileBit, [](ConfigStore& s) { s.SelectProfile(1); }));
  ASSERT_TRUE(window->Commit(0));
  EXPECT_EQ(window->profiles.size(), 2u);
  EXPECT_EQ(window->current_profile(), 1);
  const test::Stored stored = test::StoredContent(data());
  ASSERT_EQ(stored.profiles.size(), 2u);
  EXPECT_EQ(stored.profiles[0].light_speed, 9);
  EXPECT_EQ(stored.current_profile, 1);
}

TEST_F(StoreTest, TwoInstancesAddingOneFolderNameKeepOneFolder) {
  auto first = Open();
  auto second = Open();
  ASSERT_TRUE(first->Commit(kMacrosFileBit, [](ConfigStore& s) { s.macros.push_back(Folder(u"Work")); }));
  // Folder names clash regardless of case, so the second commit fails and memory is reset to what
  // is stored.
  const Status added = second->Commit(kMacrosFileBit, [](ConfigStore& s) { s.macros.push_back(Folder(u"work")); });
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().find("there is a folder called work already"), std::string::npos) << added.error();
  ASSERT_EQ(second->macros.size(), 1u);  // memory is what is stored
  EXPECT_EQ(GetText(second->macros[0].folder), u"Work");
  EXPECT_EQ(test::StoredContent(data()).macros.size(), 1u);

  // A copied profile keeps the name Profile1, which exists, so the commit is refused.
  const Status renamed = second->Commit(kProfilesFileBit, [](ConfigStore& s) {
    s.profiles.push_back(s.profiles[0]);  // a copy keeps the name
  });
  ASSERT_FALSE(renamed);
  EXPECT_NE(renamed.error().find("there is a profile called Profile1 already"), std::string::npos) << renamed.error();
}

TEST_F(StoreTest, AnAbandonedCommitStoresNothingOfItsChange) {
  auto store = Open();
  store->EditCurrentProfile([](ProfileRecord& p) { p.light_speed = 9; });
  const auto before = EncodeToBytes(store->profiles[0]);
  // A hook returning false abandons the commit; neither the change nor the staged edit is stored.
  store->before_commit_hook = [] { return false; };
  EXPECT_FALSE(store->Commit(kAllStoreFiles, [](ConfigStore& s) {
    s.macros.push_back(Folder(u"F"));
    s.profiles[0].light_mode = 3;
    ProfileRecord copy = s.profiles[0];
    SetText(copy.name, u"New");
    s.profiles.push_back(copy);
  }));
  const test::Stored stored = test::StoredContent(data());
  ASSERT_EQ(stored.profiles.size(), 1u);
  EXPECT_TRUE(stored.macros.empty());
  EXPECT_NE(stored.profiles[0].light_speed, 9);  // the staged edit went with it
  ASSERT_EQ(store->profiles.size(), 1u);  // memory is what is stored
  EXPECT_TRUE(store->macros.empty());
  EXPECT_FALSE(store->HasStaged());
  EXPECT_EQ(EncodeToBytes(store->profiles[0]), EncodeToBytes(stored.profiles[0]));
  EXPECT_NE(EncodeToBytes(store->profiles[0]), before);

  store->before_commit_hook = nullptr;  // the transaction was rolled back, not left open
  // Both stores can write afterwards, so the stored count goes from 1 to 3.
  EXPECT_TRUE(Open()->CreateDefaultProfile());
  EXPECT_TRUE(store->CreateDefaultProfile());
  EXPECT_EQ(test::StoredContent(data()).profiles.size(), 3u);
}

TEST_F(StoreTest, PositionsOutsideTheListsAreNone) {
  auto store = Load();
  EXPECT_EQ(store->MacroAt(0), nullptr);  // empty list
  store->macros = {Macro(u"F", u"a")};
  // A negative position gives null. Past the end is a debug assertion mentioning "past the end",
  // and null in release builds.
  EXPECT_EQ(store->MacroAt(-1), nullptr);
  EXPECT_NE(store->MacroAt(0), nullptr);
  EXPECT_DEBUG_DEATH(EXPECT_EQ(store->MacroAt(1), nullptr), "past the end");
  EXPECT_EQ(store->GunAt(0), nullptr);
}

// NextProfileName tries Profile followed by the profile count plus one and adds _1 when that name
// is taken, comparing regardless of case.
TEST_F(StoreTest, ProfileNamesFollowTheSuffixRule) {
  auto store = Load();
  SetText(store->profiles[0].name, u"profile2");
  // With one profile the candidate is Profile2, which profile2 matches regardless of case, so _1
  // is added.
  EXPECT_EQ(store->NextProfileName(), u"Profile2_1");
  ASSERT_TRUE(store->CreateDefaultProfile());
  SetText(store->profiles[0].name, u"Profile3");
  store->profiles.push_back(store->profiles[0]);
  SetText(store->profiles[2].name, u"Profile3_1");
  // With three profiles the candidate Profile4 is free and used as it is.
  EXPECT_EQ(store->NextProfileName(), u"Profile4");
  SetText(store->profiles[1].name, u"Profile4");
  store->profiles.push_back(store->profiles[0]);
  SetText(store->profiles[3].name, u"Profile4_1");  // 4 profiles now: candidate Profile5
  SetText(store->profiles[3].name, u"Profile5");
  store->profiles.push_back(store->profiles[0]);
  SetText(store->profiles[4].name, u"Profile6_1");
  store->profiles.push_back(store->profiles[0]);
  SetText(store->profiles[5].name, u"Profile7");
  // Six profiles: Profile7 is taken, then Profile7_1 is free.
  EXPECT_EQ(store->NextProfileName(), u"Profile7_1");
}

TEST_F(StoreTest, LongBaseNamesStayWithinTheField) {
  auto store = Load();
  // A 60-character base is shortened so the result, suffix included, is at most 49 characters.
  store->profile_base_name = std::u16string(60, u'P');
  const std::u16string name = store->NextProfileName();
  EXPECT_LE(name.size(), 49u);
}

// Three profiles; macro 1 is played by slot 4 of profiles 0 and 2, and linked (stale) in profile 1.
class LibraryTest : public StoreTest {
 protected:
  // Two CreateDefaultProfile calls make three profiles; the macros are F, a, b, G and c at
  // positions 0 to 4, and the guns are ak and m4.
  void SetUp() override {
    store = Load();
    EXPECT_TRUE(store->CreateDefaultProfile());
    EXPECT_TRUE(store->CreateDefaultProfile());
    store->macros = {Folder(u"F"), Macro(u"F", u"a", 2), Macro(u"F", u"b", 3), Folder(u"G"), Macro(u"G", u"c", 4)};
    store->guns = {Gun(u"G", u"ak"), Gun(u"G", u"m4")};
    Bind(store->profiles[0], 4, kFunctionMacro, 1);
    Bind(store->profiles[2], 4, kFunctionMacro, 1);
    Bind(store->profiles[1], 5, 7, 1);                  // dpi_up with a stale macro link
    Bind(store->profiles[1], 6, kFunctionMacro, 4);     // macro c
    Bind(store->profiles[2], 16, kFunctionGun, -1, 1);  // gun m4
  }
  std::unique_ptr<ConfigStore> store;
};

TEST_F(LibraryTest, SavingAMacroRefreshesEveryBindingThatNamesIt) {
  MacroRecord& m = store->macros[1];
  m.action_count = 3;
  m.loop_count = 7;
  m.actions[2].code = 0x29;
  SetText(m.name, u"renamed");
  SetText(m.folder, u"elsewhere");
  // The arguments are the macro position, the current profile and whether the macro was deleted;
  // current profile 1 links macro 1, so the result is true.
  EXPECT_TRUE(store->SyncMacroIntoProfiles(1, 1, false));  // profile 1's stale link counts too
  for (int k : {0, 2}) {
    const ButtonBinding& b = store->profiles[k].buttons[4];
    EXPECT_EQ(b.item_count, 3);
    EXPECT_EQ(b.item_param, 7);
    EXPECT_EQ(b.macro_actions[2].code, 0x29);
    EXPECT_EQ(GetText(b.item_name), u"renamed");
    EXPECT_EQ(GetText(b.item_folder), u"");  // the folder copy is not refreshed
  }
  EXPECT_EQ(GetText(store->profiles[1].buttons[5].item_name), u"renamed");  // function not examined
  EXPECT_EQ(store->profiles[1].buttons[5].function, 7);
}

TEST_F(LibraryTest, SyncReportsWhetherTheCurrentProfileWasTouched) {
  // Profile 2 links macro 1, profile 0 links no macro 4, and profile 1 links it in slot 6.
  EXPECT_TRUE(store->SyncMacroIntoProfiles(1, 2, false));
  EXPECT_FALSE(store->SyncMacroIntoProfiles(4, 0, false));
  EXPECT_TRUE(store->SyncMacroIntoProfiles(4, 1, false));
  EXPECT_FALSE(store->SyncMacroIntoProfiles(-1, 0, true));  // "no macro" never matches
  // Slot 0 keeps function 1, so the call with -1 reset no button.
  EXPECT_EQ(store->profiles[0].buttons[0].function, 1);
}

TEST_F(LibraryTest, DeletedMacroResetsItsButtonsToTheirSlotDefaults) {
  // With deletion set, each button playing macro 1 takes its slot's default function.
  EXPECT_TRUE(store->SyncMacroIntoProfiles(1, 0, true));
  EXPECT_EQ(store->profiles[0].buttons[4].function, 5);  // slot 4 default: backward
  EXPECT_EQ(store->profiles[2].buttons[4].function, 5);
}

TEST_F(LibraryTest, MissingGunLeavesBindingsUnchanged) {
  const auto before = EncodeToBytes(store->profiles[2]);
  // There is no gun 7, so nothing is copied and false is returned.
  EXPECT_FALSE(store->SyncGunIntoProfiles(7, 2, false));
  EXPECT_EQ(EncodeToBytes(store->profiles[2]), before);
  store->guns[1].steps[0].dx = 99;
  // Syncing m4 copies its steps into slot 16 of profile 2, and item_count takes its bullet count
  // of 30.
  EXPECT_TRUE(store->SyncGunIntoProfiles(1, 2, false));
  EXPECT_EQ(store->profiles[2].buttons[16].gun_steps[0].dx, 99);
  EXPECT_EQ(store->profiles[2].buttons[16].item_count, 30);
}

TEST_F(LibraryTest, RemovingFromTheMiddleRenumbersLaterLinks) {
  // Removing a at position 1 resets the buttons linked to it, and every link above 1 drops by one.
  EXPECT_TRUE(store->RemoveMacro(1, 0));
  EXPECT_EQ(store->profiles[0].buttons[4].function, 5);
  EXPECT_EQ(store->profiles[0].buttons[4].macro_index, -1);
  EXPECT_EQ(store->profiles[1].buttons[5].function, 7);  // a stale link changes no function
  EXPECT_EQ(store->profiles[1].buttons[5].macro_index, -1);
  EXPECT_EQ(store->profiles[1].buttons[6].macro_index, 3);  // macro c moved from 4 to 3
  EXPECT_EQ(GetText(store->MacroAt(3)->name), u"c");

  // Removing ak with current profile 2 returns false, since that profile plays m4, whose link
  // drops from 1 to 0.
  EXPECT_TRUE(store->RemoveGun(0, 2) == false);
  EXPECT_EQ(store->profiles[2].buttons[16].gun_index, 0);
}

TEST_F(LibraryTest, DeletingAFolderResetsItsItemsAcrossProfilesAndSaves) {
  // f matches folder F regardless of case, so F, a and b go, leaving G and c, and c's link moves
  // from 4 to 1.
  const LibraryChange change = store->DeleteMacroFolder(u"f", 2);
  EXPECT_TRUE(change.current_profile_touched);
  ASSERT_TRUE(change.saved);
  ASSERT_EQ(store->macros.size(), 2u);
  EXPECT_EQ(GetText(store->macros[1].name), u"c");
  EXPECT_EQ(store->profiles[0].buttons[4].function, 5);
  EXPECT_EQ(store->profiles[2].buttons[4].function, 5);
  EXPECT_EQ(store->profiles[1].buttons[6].macro_index, 1);
  EXPECT_EQ(store->profiles[1].buttons[6].function, kFunctionMacro);
  EXPECT_EQ(test::StoredContent(data()).macros.size(), 2u);
  auto disk = Load();  // the profiles were saved with the library: links still match
  EXPECT_EQ(disk->profiles[0].buttons[4].function, 5);
  EXPECT_EQ(disk->profiles[1].buttons[6].macro_index, 1);

  // Deleting gun folder G removes both guns, and the button that played m4 takes function 25.
  const LibraryChange guns = store->DeleteGunFolder(u"G", 2);
  EXPECT_TRUE(guns.current_profile_touched);
  EXPECT_TRUE(store->guns.empty());
  EXPECT_EQ(store->profiles[2].buttons[16].function, 25);
  EXPECT_TRUE(test::StoredContent(data()).guns.empty());
  ExpectStored(*store);
}

TEST_F(LibraryTest, NamesAreLookedUpWithoutCase) {
  // NameInList matches a folder name, and PairInList a folder with an item, both regardless of
  // case.
  EXPECT_TRUE(NameInList(store->macros, u"g"));
  EXPECT_FALSE(NameInList(store->macros, u"H"));
  EXPECT_TRUE(PairInList(store->macros, u"f", u"B"));
  EXPECT_FALSE(PairInList(store->macros, u"G", u"a"));
  EXPECT_TRUE(PairInList(store->guns, u"g", u"AK"));
  EXPECT_TRUE(store->ProfileNameExists(u"PROFILE2"));
}

// The template is what new and reset profiles become: one made for another model (or none at
// all) must still give this mouse DPI levels it takes and a lift-off distance in its range.
TEST_F(StoreTest, TheTemplateFitsTheMouse) {
  DeviceSettings device = mw::test::ShippedSettings(3370);
  // A lift-off range of 1 to 3 shows a template value being clamped into it.
  device.lift_off_min = 1;
  device.lift_off_max = 3;
  ConfigStore store(data(), device);
  // A template file that does not exist gives one warning and the built-in defaults fitted to this
  // device.
  const auto missing = store.LoadTemplate(dir_ / "none.pbin");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].find("built-in defaults"), std::string::npos);
  EXPECT_EQ(store.profile_template.dpi_value, DefaultDpiCodes(device.sensor));
  EXPECT_EQ(store.profile_template.lift_off_distance, 1);
  EXPECT_EQ(store.profile_template.buttons[0].function, kFunctionClick);

  ProfileRecord old{};
  BuildDefaultProfile(old, mw::test::ShippedSettings(3370));
  old.dpi_value = {};          // made when sensor 3370 had no default levels
  old.lift_off_distance = 16;  // and the distance was a code, not a slider position
  test::WriteBytes(dir_ / "old.pbin", EncodeToBytes(old));
  // The old template loads without a warning, but its empty DPI levels take the defaults and its
  // distance of 16 is clamped to the maximum, 3.
  EXPECT_TRUE(store.LoadTemplate(dir_ / "old.pbin").empty());
  EXPECT_EQ(store.profile_template.dpi_value, DefaultDpiCodes(device.sensor));
  EXPECT_EQ(store.profile_template.lift_off_distance, 3);
}

}  // namespace
}  // namespace mw
