/*
 * Tests ConfigStore, which keeps the profile, macro and gun lists and the app state (the current
 * profile) in Data.bin, profile.bin, macro.bin and gun.bin under a Data folder. Each test loads a
 * store from a fresh temporary folder the way start-up does, then edits the lists, saves and
 * reloads to compare bytes. Damaged files are repaired, with the originals set aside as .bad
 * copies. Commit merges staged edits onto changes made by another process. Removing or syncing
 * library items refreshes, renumbers or resets the button bindings in every profile.
 */
#include "config/config_store.h"

#include <gtest/gtest.h>

#include "config/functions.h"
#include "config/profile_defaults.h"
#include "tests/test_support.h"

namespace mw {
namespace {
namespace fs = std::filesystem;

// Each test gets its own temporary folder in dir_, so no file carries over from one test to the
// next.
class StoreTest : public ::testing::Test {
 protected:
  fs::path data() const { return dir_ / "Data"; }
  fs::path file(const char* name) const { return data() / name; }

  // A store loaded the way start-up does it.
  std::unique_ptr<ConfigStore> Load(std::vector<std::string>* warnings = nullptr) {
    // Warnings from LoadAppState come first and those from LoadAll follow them; the store is built
    // with the shipped settings for sensor 3335.
    auto store = std::make_unique<ConfigStore>(data(), mw::test::ShippedSettings(3335));
    auto w = store->LoadAppState();
    auto more = store->LoadAll();
    w.insert(w.end(), more.begin(), more.end());
    if (warnings) *warnings = w;
    return store;
  }

  // Builds a macro of `actions` identical key actions (code 4, kind 1, 10 ms) that plays once.
  static MacroRecord Macro(std::u16string_view folder, std::u16string_view name, std::uint16_t actions = 1) {
    MacroRecord m{};
    SetText(m.folder, folder);
    SetText(m.name, name);
    m.loop_count = 1;
    m.action_count = actions;
    for (std::uint16_t i = 0; i < actions; ++i) m.actions[i] = MacroAction{.code = 4, .kind = 1, .delay = 10};
    return m;
  }
  // A folder is an entry in the same list as the macros, with is_folder set and only its folder
  // text filled.
  static MacroRecord Folder(std::u16string_view folder) {
    MacroRecord m{};
    SetText(m.folder, folder);
    m.is_folder = 1;
    return m;
  }
  // Builds a 30-bullet gun with only its first step filled.
  static GunRecord Gun(std::u16string_view folder, std::u16string_view name) {
    GunRecord g{};
    SetText(g.folder, folder);
    SetText(g.name, name);
    g.bullet_count = 30;
    g.steps[0] = GunStep{.dx = 1, .dy = 2, .reserved8 = 0, .interval = 10};
    return g;
  }
  // Points one slot at a function and its macro and gun links; -1 means no link.
  static void Bind(ProfileRecord& p, std::size_t slot, std::uint8_t function, int macro, int gun = -1) {
    p.buttons[slot].function = function;
    p.buttons[slot].macro_index = macro;
    p.buttons[slot].gun_index = gun;
  }

  test::TempDir dir_;
};

// Loading an empty folder writes a zeroed 8-byte Data.bin and a profile.bin holding one 59088-byte
// profile; macro.bin and gun.bin appear only when saved.
TEST_F(StoreTest, EmptyFolderStartsWithOneDefaultProfile) {
  std::vector<std::string> warnings;
  auto store = Load(&warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(test::ReadBytes(file("Data.bin")), std::vector<std::uint8_t>(8, 0));
  EXPECT_EQ(fs::file_size(file("profile.bin")), 59088u);
  EXPECT_FALSE(fs::exists(file("macro.bin")));
  EXPECT_FALSE(fs::exists(file("gun.bin")));
  ASSERT_EQ(store->profiles.size(), 1u);
  EXPECT_EQ(GetText(store->CurrentProfile().name), u"Profile1");
  EXPECT_EQ(store->CurrentProfile().dpi_value[0], 10);  // sensor 3335 defaults
}

TEST_F(StoreTest, ListsRoundTripByteForByte) {
  auto store = Load();
  store->profiles.push_back(store->profiles[0]);
  SetText(store->profiles[1].name, u"Second");
  store->profiles[1].buttons[4].macro_actions[3].dx = -9;
  store->macros = {Folder(u"F"), Macro(u"F", u"m1", 3)};
  store->guns = {Gun(u"G", u"ak")};
  ASSERT_TRUE(store->SaveProfiles());
  ASSERT_TRUE(store->SaveMacros());
  ASSERT_TRUE(store->SaveGuns());
  const auto profile_bytes = test::ReadBytes(file("profile.bin"));
  const auto macro_bytes = test::ReadBytes(file("macro.bin"));
  EXPECT_EQ(profile_bytes.size(), 2u * 59088);  // one more profile, 59088 bytes more
  // A folder plus a three-action macro take 1712 = 2 × 856 bytes, so each macro record is 856
  // bytes whatever its action count.
  EXPECT_EQ(macro_bytes.size(), 1712u);

  auto again = Load();
  EXPECT_EQ(again->profiles.size(), 2u);
  EXPECT_EQ(again->macros.size(), 2u);
  EXPECT_EQ(GetText(again->profiles[1].name), u"Second");
  ASSERT_TRUE(again->SaveProfiles());
  ASSERT_TRUE(again->SaveMacros());
  // Loading and saving again must give back the very same bytes.
  EXPECT_EQ(test::ReadBytes(file("profile.bin")), profile_bytes);
  EXPECT_EQ(test::ReadBytes(file("macro.bin")), macro_bytes);
}

// Each save rewrites the whole file: after one of two macros is removed, the file holds a single
// 856-byte record, and an empty gun list gives an empty file.
TEST_F(StoreTest, SavesNeverAppend) {
  auto store = Load();
  store->macros = {Macro(u"F", u"a"), Macro(u"F", u"b")};
  ASSERT_TRUE(store->SaveMacros());
  store->RemoveMacro(1, 0);
  ASSERT_TRUE(store->SaveMacros());
  EXPECT_EQ(fs::file_size(file("macro.bin")), 856u);
  store->guns.clear();
  ASSERT_TRUE(store->SaveGuns());
  EXPECT_EQ(fs::file_size(file("gun.bin")), 0u);
}

// The file holds one whole record followed by 100 bytes of a second. Only the whole record loads,
// a single warning names macro.bin.bad, and the original bytes stay in that copy after the next
// save.
TEST_F(StoreTest, IncompleteRecordIsDroppedAndTheOriginalKeptAside) {
  test::WriteBytes(file("macro.bin"), EncodeToBytes(Macro(u"F", u"a")));
  auto bytes = test::ReadBytes(file("macro.bin"));
  const auto second = EncodeToBytes(Macro(u"F", u"b"));
  bytes.insert(bytes.end(), second.begin(), second.begin() + 100);  // a truncated second record
  test::WriteBytes(file("macro.bin"), bytes);

  std::vector<std::string> warnings;
  auto store = Load(&warnings);
  ASSERT_EQ(store->macros.size(), 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("macro.bin.bad"), std::string::npos);

  ASSERT_TRUE(store->SaveMacros());
  EXPECT_EQ(test::ReadBytes(file("macro.bin.bad")), bytes);
  EXPECT_EQ(fs::file_size(file("macro.bin")), 856u);
}

// The first four bytes of Data.bin read as the current profile, here 1. The ninth byte makes the
// file oversized, so the original is set aside as Data.bin.bad and the file is rewritten at 8
// bytes.
TEST_F(StoreTest, OversizeAppStateUsesItsFirstRecord) {
  ASSERT_TRUE(Load()->CreateDefaultProfile());  // two profiles, so index 1 is valid
  test::WriteBytes(file("Data.bin"), {1, 0, 0, 0, 0, 0, 0, 0, 0xEE});
  auto again = Load();
  EXPECT_EQ(again->current_profile(), 1);
  ASSERT_TRUE(again->SaveAppState());
  EXPECT_EQ(test::ReadBytes(file("Data.bin.bad")).size(), 9u);
  EXPECT_EQ(fs::file_size(file("Data.bin")), 8u);
}

// An empty profile.bin becomes one default profile written back to disk. Current profile 5 is out
// of range, so it is reset to 0 and Data.bin is rewritten zeroed, with warnings reported.
TEST_F(StoreTest, RepairsAnEmptyProfileFileAndAnOutOfRangeCurrentProfile) {
  test::WriteBytes(file("profile.bin"), {});
  test::WriteBytes(file("Data.bin"), {5, 0, 0, 0, 0, 0, 0, 0});
  std::vector<std::string> warnings;
  auto store = Load(&warnings);
  ASSERT_EQ(store->profiles.size(), 1u);
  EXPECT_EQ(store->current_profile(), 0);
  EXPECT_EQ(fs::file_size(file("profile.bin")), 59088u);
  EXPECT_EQ(test::ReadBytes(file("Data.bin")), std::vector<std::uint8_t>(8, 0));
  EXPECT_FALSE(warnings.empty());

  test::WriteBytes(file("Data.bin"), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});  // -1
  EXPECT_EQ(Load()->current_profile(), 0);
}

// Counts read from disk are cut to the record's room: 999 actions become 40, and 200 bullets
// become 30.
TEST_F(StoreTest, CountsFromDiskAreClamped) {
  MacroRecord m = Macro(u"F", u"long");
  m.action_count = 999;
  GunRecord g = Gun(u"G", u"g");
  g.bullet_count = 200;
  test::WriteBytes(file("macro.bin"), EncodeToBytes(m));
  test::WriteBytes(file("gun.bin"), EncodeToBytes(g));
  auto store = Load();
  EXPECT_EQ(store->macros[0].action_count, 40);
  EXPECT_EQ(store->guns[0].bullet_count, 30);
}

// A before_commit_hook that returns false stops the commit, so both the file and the in-memory
// list keep their earlier contents.
TEST_F(StoreTest, InterruptedSaveKeepsTheStoreLoadable) {
  auto store = Load();
  const auto before = test::ReadBytes(file("profile.bin"));
  store->before_commit_hook = [] { return false; };
  EXPECT_FALSE(store->CreateDefaultProfile().ok());
  EXPECT_EQ(test::ReadBytes(file("profile.bin")), before);
  EXPECT_EQ(store->profiles.size(), 1u);  // memory is what is on disk
  EXPECT_EQ(Load()->profiles.size(), 1u);
}

// Each load of a damaged macro.bin sets the original aside without overwriting earlier copies. The
// newest copy takes .bad, and older ones move to .bad.1 and .bad.2.
TEST_F(StoreTest, SetAsideCopiesNeverOverwriteEachOther) {
  std::vector<std::vector<std::uint8_t>> originals;
  for (std::uint8_t round = 0; round < 3; ++round) {
    auto bytes = EncodeToBytes(Macro(u"F", u"a"));
    bytes.push_back(round);  // a stray byte: repaired, the original set aside
    test::WriteBytes(file("macro.bin"), bytes);
    originals.push_back(bytes);
    (void)Load();
  }
  EXPECT_EQ(test::ReadBytes(file("macro.bin.bad")), originals[2]);
  EXPECT_EQ(test::ReadBytes(file("macro.bin.bad.1")), originals[1]);
  EXPECT_EQ(test::ReadBytes(file("macro.bin.bad.2")), originals[0]);
}

// EditCurrentProfile only stages the edit. Another store then adds a profile and selects it
// through Commit with the app-state bit and an edit run on the store. When window commits, it
// picks up both of those changes and applies its staged edit on top of them.
TEST_F(StoreTest, StagedEditsLandOnAnotherProcesssChange) {
  auto window = Load();
  window->EditCurrentProfile([](ProfileRecord& p) { p.light_speed = 9; });
  auto other = Load();  // another process adds a profile and selects it
  ASSERT_TRUE(other->CreateDefaultProfile());
  ASSERT_TRUE(other->Commit(kAppStateFileBit, [](ConfigStore& s) { s.SelectProfile(1); }));
  ASSERT_TRUE(window->Commit(0));
  EXPECT_EQ(window->profiles.size(), 2u);
  EXPECT_EQ(window->current_profile(), 1);
  auto disk = Load();
  ASSERT_EQ(disk->profiles.size(), 2u);
  EXPECT_EQ(disk->profiles[0].light_speed, 9);  // the edit found its profile by name
  EXPECT_EQ(disk->current_profile(), 1);
}

// Negative positions and an empty list give null; one past the end also hits a debug assertion
// whose message contains "past the end".
TEST_F(StoreTest, PositionsOutsideTheListsAreNone) {
  auto store = Load();
  EXPECT_EQ(store->MacroAt(0), nullptr);  // empty list
  store->macros = {Macro(u"F", u"a")};
  EXPECT_EQ(store->MacroAt(-1), nullptr);
  EXPECT_NE(store->MacroAt(0), nullptr);
  EXPECT_DEBUG_DEATH(EXPECT_EQ(store->MacroAt(1), nullptr), "past the end");
  EXPECT_EQ(store->GunAt(0), nullptr);
}

// The candidate name is the base name plus one more than the profile count. If some profile
// already has that name, ignoring case, "_1" is added: with one profile named "profile2", the
// candidate Profile2 is taken, so the result is Profile2_1.
TEST_F(StoreTest, ProfileNamesFollowTheSuffixRule) {
  auto store = Load();
  SetText(store->profiles[0].name, u"profile2");
  EXPECT_EQ(store->NextProfileName(), u"Profile2_1");
  ASSERT_TRUE(store->CreateDefaultProfile());
  SetText(store->profiles[0].name, u"Profile3");
  store->profiles.push_back(store->profiles[0]);
  SetText(store->profiles[2].name, u"Profile3_1");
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

// A 60-character base name is cut so the result fits in at most 49 characters.
TEST_F(StoreTest, LongBaseNamesStayWithinTheField) {
  auto store = Load();
  store->profile_base_name = std::u16string(60, u'P');
  const std::u16string name = store->NextProfileName();
  EXPECT_LE(name.size(), 49u);
}

// Three profiles; macro 1 is played by slot 4 of profiles 0 and 2, and linked (stale) in profile 1.
class LibraryTest : public StoreTest {
 protected:
  // Macro positions count the folders: 0 is folder F, 1 is a, 2 is b, 3 is folder G and 4 is c;
  // guns are 0 ak and 1 m4.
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

// Syncing macro 1 copies its count, loop, actions and name into every button whose macro_index is
// 1, whatever that button's function. It returns true here because profile 1 holds a stale link to
// macro 1.
TEST_F(LibraryTest, SavingAMacroRefreshesEveryBindingThatNamesIt) {
  MacroRecord& m = store->macros[1];
  m.action_count = 3;
  m.loop_count = 7;
  m.actions[2].code = 0x29;
  SetText(m.name, u"renamed");
  SetText(m.folder, u"elsewhere");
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

// The result tells only whether the given profile changed: macro 4 is linked from profile 1 alone.
// Index -1 matches nothing, so slot 0 keeps its default function 1.
TEST_F(LibraryTest, SyncReportsWhetherTheCurrentProfileWasTouched) {
  EXPECT_TRUE(store->SyncMacroIntoProfiles(1, 2, false));
  EXPECT_FALSE(store->SyncMacroIntoProfiles(4, 0, false));
  EXPECT_TRUE(store->SyncMacroIntoProfiles(4, 1, false));
  EXPECT_FALSE(store->SyncMacroIntoProfiles(-1, 0, true));  // "no macro" never matches
  EXPECT_EQ(store->profiles[0].buttons[0].function, 1);
}

// With the deleted flag set, every button playing macro 1 goes back to its slot's default
// function, which is 5 for slot 4.
TEST_F(LibraryTest, DeletedMacroResetsItsButtonsToTheirSlotDefaults) {
  EXPECT_TRUE(store->SyncMacroIntoProfiles(1, 0, true));
  EXPECT_EQ(store->profiles[0].buttons[4].function, 5);  // slot 4 default: backward
  EXPECT_EQ(store->profiles[2].buttons[4].function, 5);
}

// Gun 7 does not exist, so nothing changes and the call returns false; a gun that does exist
// copies its steps and its bullet count into each button that links it.
TEST_F(LibraryTest, MissingGunLeavesBindingsUnchanged) {
  const auto before = EncodeToBytes(store->profiles[2]);
  EXPECT_FALSE(store->SyncGunIntoProfiles(7, 2, false));
  EXPECT_EQ(EncodeToBytes(store->profiles[2]), before);
  store->guns[1].steps[0].dx = 99;
  EXPECT_TRUE(store->SyncGunIntoProfiles(1, 2, false));
  EXPECT_EQ(store->profiles[2].buttons[16].gun_steps[0].dx, 99);
  EXPECT_EQ(store->profiles[2].buttons[16].item_count, 30);
}

// Removing macro 1 resets the buttons that play it and clears stale links without touching their
// function. Links past the removed entry move down by one, so c goes from 4 to 3.
TEST_F(LibraryTest, RemovingFromTheMiddleRenumbersLaterLinks) {
  EXPECT_TRUE(store->RemoveMacro(1, 0));
  EXPECT_EQ(store->profiles[0].buttons[4].function, 5);
  EXPECT_EQ(store->profiles[0].buttons[4].macro_index, -1);
  EXPECT_EQ(store->profiles[1].buttons[5].function, 7);  // a stale link changes no function
  EXPECT_EQ(store->profiles[1].buttons[5].macro_index, -1);
  EXPECT_EQ(store->profiles[1].buttons[6].macro_index, 3);  // macro c moved from 4 to 3
  EXPECT_EQ(GetText(store->MacroAt(3)->name), u"c");

  // Profile 2 links gun 1, not gun 0, so the result is false; its link is still renumbered from 1
  // to 0.
  EXPECT_TRUE(store->RemoveGun(0, 2) == false);
  EXPECT_EQ(store->profiles[2].buttons[16].gun_index, 0);
}

TEST_F(LibraryTest, DeletingAFolderResetsItsItemsAcrossProfilesAndSaves) {
  // The folder name matches without case, so "f" removes folder F together with a and b. That
  // moves c from 4 to 1, and the library and the profiles are saved together, leaving macro.bin
  // with folder G and c (2 × 856 bytes).
  const LibraryChange change = store->DeleteMacroFolder(u"f", 2);
  EXPECT_TRUE(change.current_profile_touched);
  ASSERT_TRUE(change.saved);
  ASSERT_EQ(store->macros.size(), 2u);
  EXPECT_EQ(GetText(store->macros[1].name), u"c");
  EXPECT_EQ(store->profiles[0].buttons[4].function, 5);
  EXPECT_EQ(store->profiles[2].buttons[4].function, 5);
  EXPECT_EQ(store->profiles[1].buttons[6].macro_index, 1);
  EXPECT_EQ(store->profiles[1].buttons[6].function, kFunctionMacro);
  EXPECT_EQ(fs::file_size(file("macro.bin")), 2u * 856);
  auto disk = Load();  // the profiles were saved with the library: links still match
  EXPECT_EQ(disk->profiles[0].buttons[4].function, 5);
  EXPECT_EQ(disk->profiles[1].buttons[6].macro_index, 1);

  // Folder G holds both guns; slot 16 of profile 2 goes back to its default 25, and gun.bin is
  // left empty.
  const LibraryChange guns = store->DeleteGunFolder(u"G", 2);
  EXPECT_TRUE(guns.current_profile_touched);
  EXPECT_TRUE(store->guns.empty());
  EXPECT_EQ(store->profiles[2].buttons[16].function, 25);
  EXPECT_EQ(fs::file_size(file("gun.bin")), 0u);
}

TEST_F(LibraryTest, NamesAreLookedUpWithoutCase) {
  // NameInList matches folder names regardless of case, while PairInList matches a folder and a
  // name together.
  EXPECT_TRUE(ConfigStore::NameInList(store->macros, u"g"));
  EXPECT_FALSE(ConfigStore::NameInList(store->macros, u"H"));
  EXPECT_TRUE(ConfigStore::PairInList(store->macros, u"f", u"B"));
  EXPECT_FALSE(ConfigStore::PairInList(store->macros, u"G", u"a"));
  EXPECT_TRUE(ConfigStore::PairInList(store->guns, u"g", u"AK"));
  EXPECT_TRUE(store->ProfileNameExists(u"PROFILE2"));
}

// The template is what new and reset profiles become: one made for another model (or none at
// all) must still give this mouse DPI levels it takes and a lift-off distance in its range.
TEST_F(StoreTest, TheTemplateFitsTheMouse) {
  // Sensor 3370 with a lift-off range of 1..3.
  DeviceSettings device = mw::test::ShippedSettings(3370);
  device.lift_off_min = 1;
  device.lift_off_max = 3;
  ConfigStore store(data(), device);
  // A missing template file gives one warning, and the template falls back to the built-in
  // defaults: the sensor's DPI defaults and the lowest lift-off distance.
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
  // An old template loads without warning, but its zeroed DPI list is replaced by the sensor's
  // defaults and its lift-off of 16 is clamped to the maximum, 3.
  EXPECT_TRUE(store.LoadTemplate(dir_ / "old.pbin").empty());
  EXPECT_EQ(store.profile_template.dpi_value, DefaultDpiCodes(device.sensor));
  EXPECT_EQ(store.profile_template.lift_off_distance, 3);
}

}  // namespace
}  // namespace mw
