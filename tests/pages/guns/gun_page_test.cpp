/*
 * Drives the gun page through a fake shell and an in-memory window, checking its folder and gun
 * library, the recoil row editor, file import and export, and the copies of guns held by profile
 * bindings. GunPageTest builds the page on the shared page fixture and offers helpers. One queues
 * a name dialog answer before sending an add click. Another types into a field and then sends
 * textchanged and killfocus, as a user leaving the field would. The reload tests commit a change
 * through a second ConfigStore on the same data directory, reload the fixture's store and refresh
 * the window, then check that the editor follows the open gun rather than its row position.
 */
#include "pages/guns/gun_page.h"

#include <gtest/gtest.h>

#include "catalogue/functions.h"
#include "store/library_files.h"
#include "tests/pages/page_fixture.h"

namespace mw {
namespace {

class GunPageTest : public ::testing::Test, public test::PageFixture {
 protected:
  // The third argument is the page's change callback, counted in `changed`. Init attaches the page
  // to the fixture's window before InitLibraries loads the library controls from the store.
  // GunWithoutRowsShowsNone calls InitLibraries again after replacing store.guns.
  GunPageTest() : page(shell, *core, [this] { ++changed; }) {
    page.Init(*window);
    page.InitLibraries();
  }
  ui::MemoryControl& C(const std::string& name) { return window->At(name); }
  // The name dialog, answered with `name` (and closed with Cancel if the check refuses it).
  void AnswerName(std::string name) {
    // The name is captured by value because the driver runs later, when the page opens its dialog
    // inside OnNotify.
    shell.dialog_drivers.push_back([name](ui::MemoryWindow& w, const test::Send& send) {
      w.At("edit_name").set_text(name);
      if (!send({"click", "ok_btn", 0})) send({"click", "cancel_btn", 0});
    });
  }
  void AddFolder(const std::string& name) {
    AnswerName(name);
    page.OnNotify({"click", "btn_add_gun_floder", 0});
  }
  void AddGun(const std::string& name) {
    AnswerName(name);
    page.OnNotify({"click", "btn_add_gun", 0});
  }
  // Sends both notifications so a field gets the live clamp shown while typing and the store
  // update made on leaving; EditorLimitsAndButtons also sends them one at a time to check each on
  // its own.
  void Type(const std::string& field, const std::string& text) {
    C(field).set_text(text);
    page.OnNotify({"textchanged", field, 0});
    page.OnNotify({"killfocus", field, 0});
  }
  // Folders are entries of the same flat vector, so after one folder and one gun, Gun(0) is the
  // folder and Gun(1) the gun.
  const GunRecord& Gun(int i) { return store.guns[static_cast<std::size_t>(i)]; }

  // Counts calls of the page's change callback; the binding tests expect it to rise only when the
  // current profile is touched.
  int changed = 0;
  CGunPage page;
};

// With no folder there is nowhere to add a gun, so no dialog opens. A new gun starts with 30
// bullets and an interval of 10 on each row, and the Data file on disk already holds the same gun
// bytes as the store.
TEST_F(GunPageTest, EmptyLibraryThenFolderAndGun) {
  EXPECT_EQ(C("gun_combo").item_count(), 0);
  page.OnNotify({"click", "btn_add_gun", 0});  // no folder: nothing
  EXPECT_TRUE(shell.dialogs.empty());
  AddFolder("AK");
  EXPECT_EQ(C("gun_combo").selected(), 0);
  AddGun("M4");
  ASSERT_EQ(store.guns.size(), 2u);
  EXPECT_EQ(Gun(1).bullet_count, 30);
  // steps[29] is the thirtieth row, the last one the default count shows.
  EXPECT_EQ(Gun(1).steps[29].interval, 10);
  EXPECT_EQ(C("edit_gun_name").text(), "M4");
  EXPECT_TRUE(C("ver_zidan_num_30").visible());
  // The fake shell hands this path to the page as the chosen save file.
  shell.file_answers = {dir / "m4.gbin"};
  page.GunMenuCommand("export_gun");
  const auto bytes = test::ReadBytes(dir / "m4.gbin");
  ASSERT_EQ(bytes.size(), 576u);
  EXPECT_EQ(bytes[200], 30);
  EXPECT_EQ(bytes[208], 0);
  const test::Stored saved = test::StoredContent(dir / "Data");
  ASSERT_EQ(saved.guns.size(), 2u);
  EXPECT_EQ(EncodeToBytes(saved.guns[1]), EncodeToBytes(Gun(1)));
}

// Folder names are compared without regard to case. Gun names need only be unique within their own
// folder.
TEST_F(GunPageTest, NameRules) {
  AddFolder("AK");
  AddFolder("ak");  // taken: refused, the dialog stays until cancelled
  EXPECT_EQ(shell.messages.back().text, "same_macro_dir_text");
  AddFolder("");  // an empty add closes silently
  EXPECT_EQ(C("gun_combo").item_count(), 1);
  AddFolder("   ");  // spaces alone are no name: the dialog stays until cancelled
  EXPECT_EQ(C("gun_combo").item_count(), 1);
  AddFolder("Rifles");
  AddGun("M4");
  // Selecting combo row 0 switches to the folder listed first. m4 then goes there, away from the
  // M4 already in Rifles.
  page.OnNotify({"itemselect", "gun_combo", 0});
  AddGun("m4");  // another folder: allowed
  AddGun("M4");  // the same folder: refused
  EXPECT_EQ(shell.messages.back().text, "same_macro_text");
  // Two folders plus M4 and m4: the refused M4 added nothing.
  EXPECT_EQ(store.guns.size(), 4u);
  AnswerName("AK");  // rename to its own name in another case: nothing
  page.OnNotify({"itemselect", "gun_combo", 0});
  page.GunMenuCommand("rename_gun_dir");
  // An empty rename, unlike an empty add, is refused with a message, and the folder keeps its
  // name.
  AnswerName("");
  page.GunMenuCommand("rename_gun_dir");
  EXPECT_EQ(shell.messages.back().text, "no_name_text");
  EXPECT_EQ(GetText(Gun(0).folder), u"AK");
}

TEST_F(GunPageTest, EditorLimitsAndButtons) {
  AddFolder("F");
  AddGun("g");
  // Combo row 4 sets a count of five, the row index plus one; rows 1 to 5 show and row 6 hides.
  page.OnNotify({"itemselect", "zidan_combo", 4});
  EXPECT_TRUE(C("ver_zidan_num_5").visible());
  EXPECT_FALSE(C("ver_zidan_num_6").visible());
  EXPECT_EQ(Gun(1).bullet_count, 5);
  EXPECT_EQ(Gun(1).steps[29].interval, 10);  // rows beyond the count keep their values

  struct Case {
    const char* field;
    const char* typed;
    const char* shown;
  };
  // X and Y are clamped to -127..127 and delays to 10..1270, and non-digits are dropped, so "1a2"
  // becomes 12. Field suffixes count from 1, so edit_zidan_x_3 is steps[2].
  const Case cases[] = {{"edit_zidan_x_3", "300", "127"}, {"edit_zidan_y_3", "-300", "-127"},
                        {"edit_zidan_x_2", "1a2", "12"},  {"edit_zidan_delay_1", "5", "10"},
                        {"edit_zidan_delay_2", "2000", "1270"}};
  for (const Case& c : cases) {
    Type(c.field, c.typed);
    EXPECT_EQ(C(c.field).text(), c.shown) << c.field;
  }
  EXPECT_EQ(Gun(1).steps[2].dx, 127);
  EXPECT_EQ(Gun(1).steps[2].dy, -127);
  EXPECT_EQ(Gun(1).steps[1].dx, 12);
  EXPECT_EQ(Gun(1).steps[0].interval, 10);
  EXPECT_EQ(Gun(1).steps[1].interval, 1270);
  C("edit_zidan_y_2").set_text("-9");  // Enter takes a field as leaving it does
  page.OnNotify({"return", "edit_zidan_y_2", 0});
  EXPECT_EQ(Gun(1).steps[1].dy, -9);

  C("edit_zidan_x_3").set_text("300");  // while typing the limit shows at once
  page.OnNotify({"textchanged", "edit_zidan_x_3", 0});
  EXPECT_EQ(C("edit_zidan_x_3").text(), "127");

  C("edit_zidan_delay_4").set_text("1");
  // Typing stops at 10, but the Down button works from whatever the field holds. With 1 it leaves
  // 1, and with 10 it gives 9.
  page.OnNotify({"click", "zidan_delay_down_btn_4", 0});
  EXPECT_EQ(Gun(1).steps[3].interval, 1);  // the button floor is 1
  C("edit_zidan_delay_4").set_text("10");
  page.OnNotify({"click", "zidan_delay_down_btn_4", 0});
  EXPECT_EQ(C("edit_zidan_delay_4").text(), "9");
  page.OnNotify({"click", "zidan_x_up_btn_3", 0});  // X "up" subtracts
  // Up on 127 gives 126.
  EXPECT_EQ(Gun(1).steps[2].dx, 126);
  C("edit_zidan_y_5").set_text("127");
  page.OnNotify({"click", "zidan_y_up_btn_5", 0});  // buttons are not clamped
  EXPECT_EQ(Gun(1).steps[4].dy, 128);
}

// A button bound to a gun carries a copy of the gun's steps, so editing a gun rewrites that copy
// in every profile using it. The change callback fires only when profile 0, the current profile,
// is touched.
TEST_F(GunPageTest, EditsReachTheBindingsOfEveryProfile) {
  AddFolder("F");
  AddGun("a");
  AddGun("b");
  store.profiles.push_back(store.profiles[0]);
  SetText(store.profiles[1].name, u"Copy");
  // gun_index counts entries of the flat store vector: 0 is folder F, 1 is a and 2 is b.
  store.profiles[0].buttons[6].function = kFunctionGun, store.profiles[0].buttons[6].gun_index = 2;
  store.profiles[1].buttons[7].function = kFunctionGun, store.profiles[1].buttons[7].gun_index = 1;
  // List rows skip the folder, so row 1 is b, store index 2.
  page.OnNotify({"itemselect", "gun_list", 1});  // b, used by the current profile
  Type("edit_zidan_x_1", "5");
  EXPECT_EQ(store.profiles[0].buttons[6].gun_steps[0].dx, 5);
  EXPECT_EQ(changed, 1);
  page.OnNotify({"itemselect", "gun_list", 0});  // a, used only by profile 1
  Type("edit_zidan_y_1", "7");
  EXPECT_EQ(store.profiles[1].buttons[7].gun_steps[0].dy, 7);
  // Still 1: only profile 1's copy changed.
  EXPECT_EQ(changed, 1);

  // Deleting a resets profile 1's button and shifts profile 0's gun_index from 2 to 1 as b moves
  // up.
  page.OnNotify({"click", "btn_delete_gun", 0});  // a: the gun b moves up and is loaded
  EXPECT_EQ(store.profiles[1].buttons[7].function, 0);  // back to its slot default (off)
  EXPECT_EQ(store.profiles[0].buttons[6].gun_index, 1);
  EXPECT_EQ(C("edit_gun_name").text(), "b");
  EXPECT_EQ(page.library().selected_item(), 1);

  page.OnNotify({"click", "btn_delete_gun_floder", 0});
  EXPECT_TRUE(store.guns.empty());
  // Deleting the folder removes its guns, so profile 0's button also falls back to its default;
  // that change to the current profile raises `changed` to 2.
  EXPECT_EQ(store.profiles[0].buttons[6].function, 8);  // back to its default (dpi down)
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(C("gun_combo").item_count(), 0);
  EXPECT_EQ(C("edit_gun_name").text(), "");
}

TEST_F(GunPageTest, ImportsThroughTheMenus) {
  AddFolder("Rifles");
  AddGun("m4");
  AddGun("m4_1");
  ASSERT_TRUE(WriteItemFile(dir / "m4.gbin", Gun(1)));
  shell.file_answers = {dir / "m4.gbin"};
  page.GunMenuCommand("import_gun");
  // m4 and m4_1 already exist in the folder, so the imported copy of m4 takes the next free
  // suffix, m4_2.
  EXPECT_EQ(GetText(store.guns.back().name), u"m4_2");
  EXPECT_EQ(C("gun_list").item_count(), 3);

  ASSERT_TRUE(WriteFolderFile(dir / "pack.gbins", store.guns, u"Rifles"));
  shell.file_answers = {dir / "pack.gbins"};
  page.GunMenuCommand("import_gun_dir");
  shell.file_answers = {dir / "pack.gbins"};
  // The second import uses the command in capitals. Three folders afterwards show that both
  // imports took effect, the second named Rifles_2.
  page.GunMenuCommand("IMPORT_GUN_DIR");
  EXPECT_EQ(C("gun_combo").item_count(), 3);
  EXPECT_EQ(C("gun_combo").item_text(2), "Rifles_2");  // the folder's own name

  // A 100-byte file of zeros is refused: no gun is added and the message names the file.
  test::WriteBytes(dir / "bad.gbin", std::vector<std::uint8_t>(100, 0));
  shell.file_answers = {dir / "bad.gbin"};
  const auto before = store.guns.size();
  page.GunMenuCommand("import_gun");
  EXPECT_EQ(store.guns.size(), before);
  EXPECT_NE(shell.messages.back().text.find("bad.gbin"), std::string::npos);
}

// A value-initialised gun has no rows, so the count combo stays unselected and even row 1 is
// hidden.
TEST_F(GunPageTest, GunWithoutRowsShowsNone) {
  GunRecord folder{}, gun{};
  SetText(folder.folder, u"F"), folder.is_folder = 1;
  SetText(gun.folder, u"F"), SetText(gun.name, u"empty");
  store.guns = {folder, gun};
  page.InitLibraries();
  page.OnNotify({"itemselect", "gun_list", 0});
  EXPECT_EQ(C("zidan_combo").selected(), -1);
  EXPECT_FALSE(C("ver_zidan_num_1").visible());
}

// Another program changes the library while Gun01_003 is open; the window reloads the store
// and the page as on a change seen by its watch.
struct OutsideChange {
  const char* what;
  // Runs inside the second store's Commit, so the change is what that store saves to the shared
  // Data directory.
  std::function<void(ConfigStore&)> change;
  const char* open_after;  // the gun the editor shows after it; "" none
};
// Lets gtest print a case by its label instead of its raw bytes.
void PrintTo(const OutsideChange& c, std::ostream* os) { *os << c.what; }

// The position of `name` in GunFolder01.
std::size_t Gun01(const std::vector<GunRecord>& guns, std::u16string_view name) {
  // Finds the entry by folder and name rather than by row, so the lookup still works after the
  // change has removed entries before it.
  return test::ItemPosition(guns, u"GunFolder01", name);
}

class GunPageReloadTest : public GunPageTest {
 protected:
  // Builds GunFolder00 with one gun and GunFolder01 with four, then opens gun_list row 2, which is
  // Gun01_003.
  GunPageReloadTest() {
    AddFolder("GunFolder00");
    AddGun("Gun00_001");
    AddFolder("GunFolder01");
    for (const char* name : {"Gun01_001", "Gun01_002", "Gun01_003", "Gun01_004"}) AddGun(name);
    page.OnNotify({"itemselect", "gun_list", 2});
  }
  void ChangeElsewhereAndReload(const std::function<void(ConfigStore&)>& change) {
    // A second ConfigStore on the same Data directory acts as the other program. It loads, commits
    // the change to the guns and profiles files, and then the fixture's store must detect the
    // change and reload.
    ConfigStore other(dir / "Data", test::ShippedSettings());
    (void)other.LoadAll();
    ASSERT_TRUE(other.Commit(kGunsFileBit | kProfilesFileBit, [&](ConfigStore& s) { change(s); }));
    ASSERT_TRUE(store.ReloadIfChanged());
    // The page reload runs inside RefreshKeepingTyping, the path
    // TypingInARowSurvivesAnUnrelatedChange relies on to keep unconfirmed text.
    window->RefreshKeepingTyping([&] { page.ReloadLibraries(); });
  }
};

class GunPageOutsideChangeTest : public GunPageReloadTest, public ::testing::WithParamInterface<OutsideChange> {};

// After each change, the name field, the list row, the library's selected item and the row
// visibility all agree on the gun the editor follows. A later edit then lands only on that gun in
// the saved file.
TEST_P(GunPageOutsideChangeTest, TheEditorKeepsTheGunNotItsRow) {
  ASSERT_EQ(C("edit_gun_name").text(), "Gun01_003");
  ChangeElsewhereAndReload(GetParam().change);
  const std::string open = GetParam().open_after;
  EXPECT_EQ(C("edit_gun_name").text(), open);
  EXPECT_EQ(C("gun_combo").item_text(C("gun_combo").selected()), "GunFolder01");
  const int row = C("gun_list").selected();
  EXPECT_EQ(row < 0 ? "" : C("gun_list").item_text(row), open);
  EXPECT_EQ(page.library().selected_item() < 0 ? "" : ToUtf8(GetText(Gun(page.library().selected_item()).name)), open);
  EXPECT_EQ(C("ver_zidan_num_1").visible(), !open.empty());

  Type("edit_zidan_x_1", "5");
  ASSERT_TRUE(store.Commit(0));
  // Every other gun keeps dx 0, and so does every gun once the open one is gone.
  for (const GunRecord& g : test::StoredContent(dir / "Data").guns)
    EXPECT_EQ(g.steps[0].dx, !open.empty() && ToUtf8(GetText(g.name)) == open ? 5 : 0) << ToUtf8(GetText(g.name));
}

INSTANTIATE_TEST_SUITE_P(
    Outside, GunPageOutsideChangeTest,
    ::testing::Values(
        OutsideChange{"an_earlier_gun_deleted", [](ConfigStore& s) { s.RemoveGun(static_cast<int>(Gun01(s.guns, u"Gun01_001")), 0); },
                      "Gun01_003"},
        OutsideChange{"an_earlier_folder_deleted",
                      [](ConfigStore& s) {
                        // Removing from the back leaves the indices still to visit unchanged.
                        for (int i = static_cast<int>(s.guns.size()) - 1; i >= 0; --i)
                          if (GetText(s.guns[static_cast<std::size_t>(i)].folder) == u"GunFolder00")
                            s.RemoveGun(i, 0);
                      },
                      "Gun01_003"},
        OutsideChange{"the_open_gun_renamed",
                      [](ConfigStore& s) {
                        SetText(s.guns[Gun01(s.guns, u"Gun01_003")].name, u"Renamed");
                      },
                      "Renamed"},
        OutsideChange{"the_open_gun_deleted", [](ConfigStore& s) { s.RemoveGun(static_cast<int>(Gun01(s.guns, u"Gun01_003")), 0); }, ""}),
    [](const ::testing::TestParamInfo<OutsideChange>& info) { return std::string(info.param.what); });

// A recoil value typed and not yet confirmed survives another program's unrelated change: the
// rows are neither hidden (which takes the focus, and the typing, out of the field) nor
// rewritten; a value that did change there is shown.
TEST_F(GunPageReloadTest, TypingInARowSurvivesAnUnrelatedChange) {
  // Only textchanged is sent, so the 4 is shown but not yet stored.
  C("edit_zidan_x_4").set_text("4");  // typed, not yet confirmed
  page.OnNotify({"textchanged", "edit_zidan_x_4", 0});
  ChangeElsewhereAndReload([&](ConfigStore& s) {
    GunRecord folder{};
    SetText(folder.folder, u"GunFolder02"), folder.is_folder = 1;
    s.guns.push_back(folder);
    s.guns[Gun01(s.guns, u"Gun01_003")].steps[5].dy = 9;
  });
  EXPECT_EQ(C("edit_zidan_x_4").text(), "4");
  // steps[5] is row 6, so the other program's dy of 9 reaches edit_zidan_y_6, while the typed row
  // keeps its text.
  EXPECT_EQ(C("edit_zidan_y_6").text(), "9");
  page.OnNotify({"killfocus", "edit_zidan_x_4", 0});
  ASSERT_TRUE(store.Commit(0));
  const test::Stored saved = test::StoredContent(dir / "Data");
  const GunRecord& gun = saved.guns[Gun01(saved.guns, u"Gun01_003")];
  // Leaving the field after the reload stores the typed 4 alongside the other program's 9.
  EXPECT_EQ(gun.steps[3].dx, 4);
  EXPECT_EQ(gun.steps[5].dy, 9);
}

}  // namespace
}  // namespace mw
