/*
 * Tests the library file functions that write macro, gun and profile records to disk, read them
 * back and import them into a ConfigStore. The fixture builds a ConfigStore under a temporary Data
 * directory with the shipped settings for sensor 3370 and loads it. Each test then replaces the
 * store's lists, calls the write, read or import helpers, and checks the resulting names, the
 * clamped fields and what StoredContent reads back from the Data directory. The checks cover
 * renaming on a clash through UniqueName, saving straight after an import, and refusing bad files
 * while leaving the store unchanged.
 */
#include "store/library_files.h"

#include <gtest/gtest.h>

#include "store/profiles.h"
#include "catalogue/sensors.h"
#include "tests/test_support.h"

namespace mw {
namespace {
namespace fs = std::filesystem;

class LibraryFilesTest : public ::testing::Test {
 protected:
  LibraryFilesTest() : store(dir.path() / "Data", mw::test::ShippedSettings(3370)) {
    (void)store.LoadAppState();
    (void)store.LoadAll();
  }
  // A folder entry carries only folder text and is_folder, so Names() shows it as "Folder/" with
  // an empty name part.
  static MacroRecord Folder(const char16_t* name) {
    MacroRecord m{};
    SetText(m.folder, name);
    m.is_folder = 1;
    return m;
  }
  // reserved_flag is set to 7 so tests can see whether an import resets it to 0.
  static MacroRecord Macro(const char16_t* folder, const char16_t* name) {
    MacroRecord m{};
    SetText(m.folder, folder);
    SetText(m.name, name);
    m.loop_count = 1;
    m.action_count = 2;
    m.reserved_flag = 7;
    return m;
  }
  // Joins folder and name with "/" in store order, so a test can compare the whole macro list as
  // one vector.
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (const MacroRecord& m : store.macros) names.push_back(GetText(m.folder) + u"/" + GetText(m.name));
    return names;
  }

  // dir must stay declared before store: members initialize in declaration order, and the
  // constructor passes dir.path() to store.
  test::TempDir dir;
  ConfigStore store;
};

// "fire" and "fire_1" are taken, so "fire" becomes "fire_2", while a free name is returned
// unchanged. A 60-character name is cut to 49.
TEST(UniqueName, SuffixRuleAndLength) {
  const std::vector<std::u16string> taken = {u"fire", u"fire_1"};
  const auto is_taken = [&](std::u16string_view n) { return std::find(taken.begin(), taken.end(), n) != taken.end(); };
  EXPECT_EQ(UniqueName(u"fire", is_taken), u"fire_2");
  EXPECT_EQ(UniqueName(u"ice", is_taken), u"ice");
  const std::u16string long_name(60, u'x');
  EXPECT_EQ(UniqueName(long_name, [](auto) { return false; }), std::u16string(49, u'x'));
  // The predicate rejects the 49-character cut, so the "_1" suffix must still fit in 49
  // characters: 47 x's plus "_1".
  const std::u16string grown = UniqueName(long_name, [](std::u16string_view n) { return n.size() == 49 && n.back() == u'x'; });
  EXPECT_EQ(grown, std::u16string(47, u'x') + u"_1");  // shortened, still unique
}

TEST_F(LibraryFilesTest, ItemExportImportRoundTripsByteForByte) {
  store.macros = {Folder(u"Work"), Macro(u"Work", u"fire"), Macro(u"Work", u"fire_1")};
  store.macros[1].reserved_flag = 0;
  ASSERT_TRUE(WriteItemFile(dir / "fire.mbin", store.macros[1]));
  EXPECT_EQ(test::ReadBytes(dir / "fire.mbin"), EncodeToBytes(store.macros[1]));
  // The target "work" differs from "Work" only in case, yet the expected name is fire_2, so fire
  // and fire_1 count as taken here.
  auto index = ImportItem<MacroRecord>(store, dir / "fire.mbin", u"work");
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_EQ(GetText(store.macros[*index].name), u"fire_2");
  EXPECT_EQ(GetText(store.macros[*index].folder), u"work");
  const test::Stored saved = test::StoredContent(dir / "Data");  // saved at once, with the unsaved entries
  // Four entries are saved: the three assigned only in memory plus the import.
  ASSERT_EQ(saved.macros.size(), 4u);
  EXPECT_EQ(EncodeToBytes(saved.macros[static_cast<std::size_t>(*index)]), EncodeToBytes(store.macros[static_cast<std::size_t>(*index)]));
}

TEST_F(LibraryFilesTest, ItemWithoutAFolderGetsANewFolder) {
  store.macros = {Folder(u"Default")};
  ASSERT_TRUE(WriteItemFile(dir / "x.mbin", Macro(u"Default", u"burst")));
  // With no target folder, the item's own folder "Default" is already taken, so a new folder
  // "Default_1" is created and the item goes into it.
  ASSERT_TRUE(ImportItem<MacroRecord>(store, dir / "x.mbin", std::nullopt).ok());
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Default/", u"Default_1/", u"Default_1/burst"}));
  // The reserved_flag of 7 written by Macro() comes back as 0 after the import.
  EXPECT_EQ(store.macros[2].reserved_flag, 0);
}

// A folder file imports under the folder's own name, not the file's.
TEST_F(LibraryFilesTest, FolderImportTakesTheFoldersNameAndTwiceGivesTwoFolders) {
  store.macros = {Folder(u"W"), Macro(u"W", u"a"), Macro(u"Other", u"z"), Macro(u"w", u"b")};
  // Only entries whose folder matches "w" regardless of case are written: the W folder, a and b,
  // but not Other/z.
  ASSERT_TRUE(WriteFolderFile(dir / "weapons.mbins", store.macros, u"w"));
  // Each record takes 856 bytes, and three records are written.
  EXPECT_EQ(fs::file_size(dir / "weapons.mbins"), 3u * 856);
  store.macros.clear();
  ASSERT_TRUE(ImportFolder<MacroRecord>(store, dir / "weapons.mbins").ok());
  ASSERT_TRUE(ImportFolder<MacroRecord>(store, dir / "weapons.mbins").ok());
  // The second import of the same file clashes with "W" and lands in "W_1".
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"W/", u"W/a", u"W/b", u"W_1/", u"W_1/a", u"W_1/b"}));
}

TEST_F(LibraryFilesTest, BadFilesAreRefusedWithoutAnyChange) {
  store.macros = {Folder(u"F")};
  const auto macro = EncodeToBytes(Macro(u"F", u"m"));
  MacroRecord folder_entry = Folder(u"F");
  std::vector<std::uint8_t> two_macros = macro;
  two_macros.insert(two_macros.end(), macro.begin(), macro.end());
  struct Case {
    const char* file;
    std::vector<std::uint8_t> bytes;
    bool folder_file;
  };
  // The cases are one byte short, two records in an item file, a folder entry as an item, a ragged
  // 54-byte folder file (900 % 856 + 10), records with no folder entry, and an empty file.
  const Case cases[] = {
      {"short.mbin", std::vector<std::uint8_t>(macro.begin(), macro.begin() + 855), false},
      {"long.mbin", two_macros, false},
      {"folder.mbin", EncodeToBytes(folder_entry), false},
      {"ragged.mbins", std::vector<std::uint8_t>(macro.begin(), macro.begin() + 900 % 856 + 10), true},
      {"nofolder.mbins", two_macros, true},
      {"empty.mbins", {}, true},
  };
  const auto before = store.macros.size();
  for (const Case& c : cases) {
    test::WriteBytes(dir / c.file, c.bytes);
    const bool ok = c.folder_file ? ImportFolder<MacroRecord>(store, dir / c.file).ok()
                                  : ImportItem<MacroRecord>(store, dir / c.file, u"F").ok();
    EXPECT_FALSE(ok) << c.file;
  }
  // No case may add an entry, even partially.
  EXPECT_EQ(store.macros.size(), before);
  auto missing = ImportItem<MacroRecord>(store, dir / "none.mbin", u"F");
  ASSERT_FALSE(missing.ok());
  // The error for a missing file names that file.
  EXPECT_NE(missing.error().find("none.mbin"), std::string::npos);
}

TEST_F(LibraryFilesTest, CountsInImportsAreClamped) {
  MacroRecord m = Macro(u"F", u"m");
  m.action_count = 400;
  ASSERT_TRUE(WriteItemFile(dir / "m.mbin", m));
  auto read = ReadItemFile<MacroRecord>(dir / "m.mbin");
  ASSERT_TRUE(read.ok());
  // On read, action_count 400 comes back as 40 and bullet_count 99 as 30.
  EXPECT_EQ(read->action_count, 40);
  GunRecord g{};
  g.bullet_count = 99;
  SetText(g.folder, u"G");
  ASSERT_TRUE(WriteItemFile(dir / "g.gbin", g));
  EXPECT_EQ(ReadItemFile<GunRecord>(dir / "g.gbin")->bullet_count, 30);
}

TEST_F(LibraryFilesTest, ProfilesAddRenameDeleteImportExport) {
  store.profile_base_name = u"Profile";
  store.profile_template = store.profiles[0];
  ASSERT_TRUE(AddProfile(store).ok());  // Profile2
  ASSERT_TRUE(AddProfile(store).ok());  // Profile3
  EXPECT_EQ(test::StoredContent(dir / "Data").profiles.size(), 3u);
  // "PROFILE2" is refused because it matches the existing Profile2 regardless of case, and an
  // empty name is refused too.
  EXPECT_FALSE(RenameProfile(store, 0, u"PROFILE2").ok());
  EXPECT_FALSE(RenameProfile(store, 0, u"").ok());
  ASSERT_TRUE(RenameProfile(store, 0, u"Work"));

  // Copies a profile and fills it with values outside their ranges so the import has to correct
  // them.
  ProfileRecord foreign = store.profiles[1];
  SetText(foreign.name, u"Work");
  foreign.dpi_value[0] = 5000;
  foreign.dpi_index = 42;
  foreign.buttons[3].macro_index = 17;
  foreign.key_response_ms = 50, foreign.light_brightness = 300, foreign.pointer_speed = 0, foreign.light_speed = -2;
  ASSERT_TRUE(WriteProfileFile(dir / "a.pbin", foreign));
  auto first = ImportProfile(store, dir / "a.pbin");
  auto second = ImportProfile(store, dir / "a.pbin");
  ASSERT_TRUE(first.ok() && second.ok());
  // "Work" is already taken by the renamed profile 0, so successive imports get Work_1 and then
  // Work_2.
  EXPECT_EQ(GetText(store.profiles[*first].name), u"Work_1");
  EXPECT_EQ(GetText(store.profiles[*second].name), u"Work_2");
  EXPECT_EQ(store.profiles[*first].dpi_value[0], 290);
  EXPECT_EQ(store.profiles[*first].dpi_index, 7);
  // Macro index 17 is replaced by -1.
  EXPECT_EQ(store.profiles[*first].buttons[3].macro_index, -1);
  // The declared numbers come within their ranges.
  EXPECT_EQ(store.profiles[*first].key_response_ms, 20);
  EXPECT_EQ(store.profiles[*first].light_brightness, 255);
  EXPECT_EQ(store.profiles[*first].pointer_speed, 1);
  EXPECT_EQ(store.profiles[*first].light_speed, 1);
  const test::Stored saved = test::StoredContent(dir / "Data");  // saved at once
  // Five profiles are stored: three before the imports plus the two imports.
  ASSERT_EQ(saved.profiles.size(), 5u);
  EXPECT_EQ(EncodeToBytes(saved.profiles[static_cast<std::size_t>(*second)]), EncodeToBytes(store.profiles[static_cast<std::size_t>(*second)]));

  // A profile without DPI levels (every code 0, as a sensor without defaults once made them)
  // takes the default levels rather than the lowest code on every level, and says so.
  foreign.dpi_value = {};
  foreign.lift_off_distance = 16;
  ASSERT_TRUE(WriteProfileFile(dir / "zero.pbin", foreign));
  std::vector<Notice> notices;
  auto zero = ImportProfile(store, dir / "zero.pbin", &notices);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(store.profiles[*zero].dpi_value, DefaultDpiCodes(FindSensor(3370)));
  // lift_off_distance 16 comes back as 7.
  EXPECT_EQ(store.profiles[*zero].lift_off_distance, 7);
  // The notice key comes with the default levels as one text argument.
  EXPECT_EQ(notices, (std::vector<Notice>{
                         {"import_dpi_defaults_text", {"400, 800, 1200, 1600, 2400, 3200, 6400, 12000"}}}));
  // Removing this import brings the count back to five, so index 4 below is the last profile.
  ASSERT_TRUE(DeleteProfile(store, *zero));

  test::WriteBytes(dir / "short.pbin", std::vector<std::uint8_t>(100, 0));
  // A 100-byte profile file is refused.
  EXPECT_FALSE(ImportProfile(store, dir / "short.pbin").ok());
  ASSERT_TRUE(ExportProfile(store, 0, dir / "out.pbin"));
  EXPECT_EQ(test::ReadBytes(dir / "out.pbin"), EncodeToBytes(store.profiles[0]));

  store.SelectProfile(4);
  ASSERT_TRUE(DeleteProfile(store, 4));  // the last one: the one before becomes current
  EXPECT_EQ(store.current_profile(), 3);
  store.SelectProfile(1);
  ASSERT_TRUE(DeleteProfile(store, 1));  // another: the one that moved into its place
  EXPECT_EQ(store.current_profile(), 1);
  while (store.profiles.size() > 1) ASSERT_TRUE(DeleteProfile(store, 0));
  // The last remaining profile cannot be deleted.
  EXPECT_FALSE(DeleteProfile(store, 0).ok());
}

}  // namespace
}  // namespace mw
