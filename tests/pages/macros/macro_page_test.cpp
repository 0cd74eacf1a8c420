/*
 * Drives the macro page through the page fixture and a fake input capture. The tests cover the
 * macro library, the action list editor, field clamping, recording in three delay modes, capturing
 * one key for an action, the block size label, profile bindings, and reloads after another program
 * changes the saved data. MacroPageTest stocks the store with folder F and three macros, one, two
 * and three (the last empty), before Init and InitLibraries, so macro_list row i is store index
 * i+1. Events carry explicit timestamps and reach the page only while it holds the capture. The
 * reload tests commit changes through a second ConfigStore and then reload both the store and the
 * page.
 */
#include "pages/macros/macro_page.h"

#include <gtest/gtest.h>

#include "catalogue/functions.h"
#include "tests/device/fixtures.h"
#include "tests/pages/page_fixture.h"

namespace mw {
namespace {


class MacroPageTest : public ::testing::Test, public test::PageFixture {
 protected:
  // The page is given the fake capture, whose owner field the tests read to see whether the page
  // is still listening.
  MacroPageTest() : page(shell, *core, capture, [this] { ++changed; }) {
    MacroRecord folder{};
    SetText(folder.folder, u"F"), folder.is_folder = 1;
    store.macros = {folder, Macro(u"one", {test::Press(4, 20), test::Release(4, 30)}),
                    Macro(u"two", {test::Press(5, 10)}), Macro(u"three", {})};
    page.Init(*window);
    page.InitLibraries();
  }
  // Builds a macro in folder F with a loop count of 1, copying the actions in order and counting
  // them in action_count.
  static MacroRecord Macro(const char16_t* name, std::initializer_list<MacroAction> actions) {
    MacroRecord m{};
    SetText(m.folder, u"F");
    SetText(m.name, name);
    m.loop_count = 1;
    for (const MacroAction& a : actions) m.actions[m.action_count++] = a;
    return m;
  }
  ui::MemoryControl& C(const std::string& name) { return window->At(name); }
  // Sends only killfocus, the point at which delay and loop fields are clamped and stored.
  void Leave(const std::string& field, const std::string& text) {
    C(field).set_text(text);
    page.OnNotify({"killfocus", field, 0});
  }
  // Sends only textchanged, for the insert fields, which clamp while typing.
  void Type(const std::string& field, const std::string& text) {
    C(field).set_text(text);
    page.OnNotify({"textchanged", field, 0});
  }
  // Index 0 is folder F, so M(1) is one, M(2) two and M(3) three.
  const MacroRecord& M(int i) { return store.macros[static_cast<std::size_t>(i)]; }

  // A captured event at `ms` milliseconds, as the capture layer would deliver it.
  // Nothing arrives once the page has removed its capture.
  void Event(InputEvent::Kind kind, int key, int ms) {
    capture.Deliver({kind, key, std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms))});
  }
  // The delay option number is the mode plus one. The default delay field already shows its
  // clamped value once Record is pressed.
  void Record(int mode, const std::string& default_delay = "10") {
    page.OnNotify({"selectchanged", "macro_delay_option_" + std::to_string(mode + 1), 1});
    C("edit_default_delay").set_text(default_delay);
    page.OnNotify({"selectchanged", "btn_record", 1});
  }

  test::FakeCapture capture;
  int changed = 0;
  CMacroPage page;
};

TEST_F(MacroPageTest, LoadingShowsTheActions) {
  EXPECT_EQ(C("macro_list").item_count(), 3);
  EXPECT_EQ(C("macro_action_list").item_count(), 0);  // a folder selected, no macro loaded
  EXPECT_FALSE(C("macro_block_label").visible());      // no space to count without a macro
  page.OnNotify({"itemselect", "macro_list", 0});
  ASSERT_EQ(C("macro_action_list").item_count(), 2);
  EXPECT_TRUE(C("macro_block_label").visible());
  // Each row shows the key, the action and the delay. The last action is selected, so its delay of
  // 30 fills the field.
  EXPECT_EQ(C("macro_action_list").item_text(0), "key_A   key_down_action   20 ms");
  EXPECT_EQ(page.selected_action(), 1);  // the last row
  EXPECT_TRUE(C("macro_key_hor").visible());
  EXPECT_EQ(C("edit_macro_delay").text(), "30");
  EXPECT_EQ(C("edit_macro_name").text(), "one");
  page.OnNotify({"itemselect", "macro_list", 2});  // no actions: nothing shown
  EXPECT_EQ(C("macro_action_list").item_count(), 0);
  EXPECT_FALSE(C("macro_delay_hor").visible());
  EXPECT_FALSE(C("macro_mouse_move_hor").visible());
}

TEST_F(MacroPageTest, FieldsAreClampedOnLeaving) {
  page.OnNotify({"itemselect", "macro_list", 0});
  struct Case {
    const char* field;
    const char* typed;
    const char* shown;
  };
  // The delay takes what the text form takes (down to 0 ms: recordings keep the keyboard's timing).
  for (const Case& c : {Case{"edit_macro_delay", "5", "5"}, Case{"edit_macro_delay", "abc", "0"},
                        Case{"edit_macro_delay", "70000", "65535"}, Case{"edit_loop_time", "0", "1"},
                        Case{"edit_loop_time", "300", "255"}}) {
    // Cases run in order on action 1 of one, so the stored values are the last ones taken, 65535
    // and 255.
    Leave(c.field, c.typed);
    EXPECT_EQ(C(c.field).text(), c.shown) << c.field << " " << c.typed;
  }
  EXPECT_EQ(M(1).actions[1].delay, 65535);
  EXPECT_EQ(M(1).loop_count, 255);
  // Enter takes a field as leaving it does.
  for (const Case& c : {Case{"edit_macro_delay", "40", "40"}, Case{"edit_loop_time", "300", "255"}}) {
    C(c.field).set_text(c.typed);
    page.OnNotify({"return", c.field, 0});
    EXPECT_EQ(C(c.field).text(), c.shown) << c.field;
  }
  EXPECT_EQ(M(1).actions[1].delay, 40);
  // The insert fields clamp to -127..127 while typing and drop non-digits.
  for (const Case& c : {Case{"edit_insert_x", "12a3", "123"}, Case{"edit_insert_x", "200", "127"},
                        Case{"edit_insert_y", "-300", "-127"}}) {
    Type(c.field, c.typed);
    EXPECT_EQ(C(c.field).text(), c.shown) << c.typed;
  }
}

// Passing through a field changes nothing: a recorded 2 ms delay stays 2 ms when its field is
// entered and left untouched.
TEST_F(MacroPageTest, AFieldLeftAsShownChangesNothing) {
  using K = InputEvent::Kind;
  page.OnNotify({"itemselect", "macro_list", 2});
  Record(0);
  Event(K::kKeyDown, 0x41, 0);
  Event(K::kKeyUp, 0x41, 1);
  page.OnNotify({"selectchanged", "btn_record", 0});
  // The recorded release is stored with delay 2, the value that passing through its field must
  // leave alone.
  ASSERT_EQ(M(3).actions[1].delay, 2);
  page.OnNotify({"itemselect", "macro_action_list", 1});
  ASSERT_EQ(C("edit_macro_delay").text(), "2");
  page.OnNotify({"setfocus", "edit_macro_delay", ui::kFocusByTab});
  page.OnNotify({"killfocus", "edit_macro_delay", 0});
  EXPECT_EQ(M(3).actions[1].delay, 2);
  EXPECT_EQ(C("edit_macro_delay").text(), "2");
}

TEST_F(MacroPageTest, InsertMoveReorderAndDelete) {
  page.OnNotify({"itemselect", "macro_list", 0});
  page.OnNotify({"itemselect", "macro_action_list", 0});
  Type("edit_insert_x", "5");
  Type("edit_insert_y", "-6");
  // The new action is inserted behind the selected action 0, so it becomes index 1 and is
  // selected.
  page.OnNotify({"click", "btn_insert_move", 0});  // behind action 1, and selected
  ASSERT_EQ(M(1).action_count, 3);
  EXPECT_EQ(M(1).actions[1].code, 0xF6);
  EXPECT_EQ(M(1).actions[1].dx, 5);
  EXPECT_EQ(M(1).actions[1].dy, -6);
  EXPECT_EQ(page.selected_action(), 1);
  EXPECT_TRUE(C("macro_mouse_move_hor").visible());

  page.OnNotify({"click", "btn_macro_move_up", 0});
  EXPECT_EQ(M(1).actions[0].code, 0xF6);
  page.OnNotify({"click", "btn_macro_move_up", 0});  // already first: nothing
  EXPECT_EQ(M(1).actions[0].code, 0xF6);
  page.OnNotify({"itemselect", "macro_action_list", 2});
  page.OnNotify({"click", "btn_macro_move_down", 0});  // already last: nothing
  // Action 2 is still the release that was last before the move.
  EXPECT_EQ(M(1).actions[2].kind, 2);

  // Three deletes empty the macro, and the selection falls to -1 with it.
  page.OnNotify({"click", "btn_macro_action_delete", 0});
  page.OnNotify({"click", "btn_macro_action_delete", 0});
  page.OnNotify({"click", "btn_macro_action_delete", 0});
  EXPECT_EQ(M(1).action_count, 0);
  EXPECT_EQ(page.selected_action(), -1);
  EXPECT_EQ(C("macro_action_list").item_count(), 0);

  // With nothing selected, the insert goes to the end.
  page.OnNotify({"click", "btn_insert_move", 0});  // nothing selected: appended
  EXPECT_EQ(M(1).action_count, 1);
}

TEST_F(MacroPageTest, InsertMoveStopsAt36AndMouseButtonsChange) {
  page.OnNotify({"itemselect", "macro_list", 1});
  // Forty clicks stop at kMaxInsertMove actions.
  for (int i = 0; i < 40; ++i) page.OnNotify({"click", "btn_insert_move", 0});
  EXPECT_EQ(M(2).action_count, CMacroPage::kMaxInsertMove);
  // Setting action 0 to a 0xF0 press brings up the mouse action combo. Row 0 matches 0xF0, and
  // picking row 3 stores 0xF3.
  store.macros[2].actions[0] = test::Press(0xF0, 10);
  page.OnNotify({"itemselect", "macro_list", 1});
  page.OnNotify({"itemselect", "macro_action_list", 0});
  EXPECT_TRUE(C("macro_mouse_action_combo").visible());
  EXPECT_EQ(C("macro_mouse_action_combo").selected(), 0);
  page.OnNotify({"itemselect", "macro_mouse_action_combo", 3});
  EXPECT_EQ(M(2).actions[0].code, 0xF3);
  EXPECT_NE(C("macro_block_label").text().find("macro_block_used_text"), std::string::npos);
}

// The label warns while a few actions still fit, and past the block tells what the mouse will
// play: the safe cut the apply makes, not the last action that fits.
TEST_F(MacroPageTest, TheBlockLabelTellsWhatTheMousePlays) {
  shell.texts["macro_block_full_text"] = "plays %1 of %2";
  shell.texts["macro_block_near_text"] = "nearly full";
  shell.texts["macro_block_used_text"] = "%1 / %2 bytes";
  MacroRecord& m = store.macros[2];
  m.action_count = 20;  // 2 + 20 * 6 = 122 bytes
  // All 40 slots are filled, so raising action_count later needs no new actions.
  for (std::size_t i = 0; i < 40; ++i) m.actions[i] = i % 2 ? test::Release(4, 300) : test::Press(4, 300);
  page.OnNotify({"itemselect", "macro_list", 1});
  EXPECT_NE(C("macro_block_label").text().find("122 / 128 bytes  nearly full"), std::string::npos) << C("macro_block_label").text();
  m.action_count = 40;
  // Selecting another macro and back reloads the label after action_count changed behind the page.
  page.OnNotify({"itemselect", "macro_list", 0});
  page.OnNotify({"itemselect", "macro_list", 1});
  // 2 + 40 * 6 = 242 bytes is over 128. The label reports 20 played, although 2 + 21 * 6 = 128
  // would fit.
  EXPECT_NE(C("macro_block_label").text().find("242 / 128 bytes  plays 20 of 40"), std::string::npos) << C("macro_block_label").text();
  m.action_count = 2;
  page.OnNotify({"itemselect", "macro_list", 0});
  page.OnNotify({"itemselect", "macro_list", 1});
  // With 2 actions the block is well under its size and no cut is reported.
  EXPECT_EQ(C("macro_block_label").text().find("plays"), std::string::npos);
}

// Bindings hold indices into the flat macro vector: 2 is two and 3 is three.
TEST_F(MacroPageTest, ChangesReachTheBindingsAndDeletesKeepThemRight) {
  store.profiles.push_back(store.profiles[0]);
  SetText(store.profiles[1].name, u"Copy");
  store.profiles[0].buttons[3].function = kFunctionMacro, store.profiles[0].buttons[3].macro_index = 2;
  store.profiles[1].buttons[4].function = kFunctionMacro, store.profiles[1].buttons[4].macro_index = 3;
  page.OnNotify({"itemselect", "macro_list", 1});  // two
  Leave("edit_loop_time", "9");
  // The loop count reaches the binding's item_param, and export suggests the macro's own name as
  // the file name.
  EXPECT_EQ(store.profiles[0].buttons[3].item_param, 9);
  page.MacroMenuCommand("export_macro");
  EXPECT_EQ(shell.suggested_names, std::vector<std::string>{"two"});
  // Only profile 0's binding changed, the current profile, so the callback ran once.
  EXPECT_EQ(changed, 1);

  page.OnNotify({"itemselect", "macro_list", 0});
  shell.texts = {{"delete_macro_text", "Delete the macro '%1'?"}};
  page.OnNotify({"click", "btn_delete_macro", 0});  // "one": later links move down
  EXPECT_EQ(shell.messages.back().text, "Delete the macro 'one'?");
  // Removing index 1 moves each later link down by one.
  EXPECT_EQ(store.profiles[0].buttons[3].macro_index, 1);
  EXPECT_EQ(store.profiles[1].buttons[4].macro_index, 2);
  EXPECT_EQ(C("edit_macro_name").text(), "two");  // the macro that took its row

  // The folder's confirmation names every button in every profile that goes back to its default.
  SetText(store.profiles[0].name, u"Main");
  shell.texts = {{"delete_macro_dir_text", "Delete the folder '%1'?"}, {"delete_uses_text", "Back to defaults:"},
                 {"delete_use_text", "'%1', button %2"}};
  page.OnNotify({"click", "btn_delete_macro_floder", 0});
  // The message numbers buttons from 1, so index 3 is button 4 and index 4 is button 5.
  EXPECT_EQ(shell.messages.back().text, "Delete the folder 'F'?\n\nBack to defaults:\n• 'Main', button 4\n• 'Copy', button 5");
  EXPECT_TRUE(store.macros.empty());
  EXPECT_EQ(store.profiles[0].buttons[3].function, 4);  // slot default (forward)
  EXPECT_EQ(store.profiles[1].buttons[4].function, 5);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(C("macro_combo").item_count(), 0);
}

using K = InputEvent::Kind;

// Mode 0 stores 2 for every action; mode 1 stores the default delay, 50. Mode 2 stores the gap to
// the next kept event: 1120 - 1000 = 120, 1150 - 1120 = 30, 1550 - 1150 = 400. In every mode the
// last action gets 2.
TEST_F(MacroPageTest, RecordingWithEachDelayMode) {
  struct Case {
    int mode;
    std::vector<int> delays;
  };
  // a down, a held repeat, a up, b down, b up: four actions
  const Case cases[] = {{0, {2, 2, 2, 2}}, {1, {50, 50, 50, 2}}, {2, {120, 30, 400, 2}}};
  for (const Case& c : cases) {
    page.OnNotify({"itemselect", "macro_list", 2});  // "three": no actions, so nothing selected
    Record(c.mode, "50");
    ASSERT_TRUE(page.recording());
    Event(K::kKeyDown, 0x41, 1000);
    Event(K::kKeyDown, 0x41, 1050);  // repeat while held: one press
    Event(K::kKeyUp, 0x41, 1120);
    Event(K::kKeyDown, 0x42, 1150);
    Event(K::kKeyUp, 0x42, 1550);
    page.OnNotify({"selectchanged", "btn_record", 0});
    EXPECT_FALSE(page.recording());
    const MacroRecord& m = M(3);
    ASSERT_EQ(m.action_count, 4) << "mode " << c.mode;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.actions[i].delay, c.delays[static_cast<std::size_t>(i)]) << "mode " << c.mode;
    // 0x41 is stored as code 4 and 0x42 as code 5; kind 1 is the press and kind 2 the release.
    EXPECT_EQ(m.actions[0].code, 4);
    EXPECT_EQ(m.actions[0].kind, 1);
    EXPECT_EQ(m.actions[1].kind, 2);
    EXPECT_EQ(m.actions[2].code, 5);
    page.OnNotify({"itemselect", "macro_list", 2});
    // Clear all empties three for the next case.
    page.OnNotify({"click", "btn_macro_clear_all", 0});
  }
}

TEST_F(MacroPageTest, RecordingInsertsBehindTheSelectionAndSkipsTheRecordButton) {
  page.OnNotify({"itemselect", "macro_list", 0});  // "one": its last action is selected
  Record(0);
  // The Record button's own press and release are dropped: the 0xF0 down arrives while the pointer
  // is on it, and the 0xF0 up after it comes back. Only the 0xF1 pair is kept, inserted behind
  // one's last action and selected.
  Event(K::kMouseDown, 0xF0, 10);  // the pointer is still on the record button
  page.OnNotify({"mouseleave", "btn_record", 0});
  Event(K::kMouseDown, 0xF1, 20);
  Event(K::kMouseUp, 0xF1, 30);
  page.OnNotify({"mouseenter", "btn_record", 0});
  Event(K::kMouseUp, 0xF0, 40);
  page.OnNotify({"selectchanged", "btn_record", 0});
  ASSERT_EQ(M(1).action_count, 4);
  EXPECT_EQ(M(1).actions[2].code, 0xF1);
  EXPECT_EQ(M(1).actions[3].kind, 2);
  EXPECT_EQ(page.selected_action(), 3);
}

TEST_F(MacroPageTest, RecordingStopsAtFortyAndSaves) {
  page.OnNotify({"itemselect", "macro_list", 2});
  Record(0);
  // Fifty events would make 50 actions. Recording stops by itself at 40, stores them and gives up
  // the capture.
  for (int i = 0; i < 50; ++i) Event(i % 2 ? K::kKeyUp : K::kKeyDown, 0x41 + (i / 2) % 20, i);
  EXPECT_FALSE(page.recording());
  EXPECT_EQ(M(3).action_count, 40);
  EXPECT_FALSE(capture.owner);
}

TEST_F(MacroPageTest, KeyCaptureSetsTheSelectedActionsKey) {
  page.OnNotify({"itemselect", "macro_list", 0});
  page.OnNotify({"itemselect", "macro_action_list", 0});
  const std::uint8_t before = M(1).actions[0].code;
  // Reaching the field by Tab does not start listening, so the Tab key is not taken as the
  // action's key.
  page.OnNotify({"setfocus", "edit_macro_action", ui::kFocusByTab});  // passing through by Tab
  Event(K::kKeyDown, 0x09, 0);
  EXPECT_EQ(M(1).actions[0].code, before);
  EXPECT_FALSE(capture.owner);
  page.OnNotify({"activate", "edit_macro_action", 0});  // Space in it, or a click: captured
  EXPECT_EQ(C("edit_macro_action").text(), "press_key_text");  // it shows that it listens
  // F1 is stored as code 58.
  Event(K::kKeyDown, 0x70, 0);  // F1
  EXPECT_EQ(M(1).actions[0].code, 58);
  EXPECT_EQ(M(1).actions[0].kind, 1);  // its kind and delay stay
  EXPECT_EQ(C("edit_macro_action").text(), "key_F1");
  Event(K::kKeyUp, 0x70, 1);  // one key a focus: released, the keyboard moves on
  EXPECT_FALSE(capture.owner);
  Event(K::kKeyDown, 0x09, 2);  // Tab
  EXPECT_EQ(M(1).actions[0].code, 58);
  page.OnNotify({"killfocus", "edit_macro_action", 0});
  EXPECT_FALSE(capture.owner);
  // Leaving without pressing a key restores the name of the stored key.
  page.OnNotify({"activate", "edit_macro_action", 0});  // listening, then left without a key
  page.OnNotify({"killfocus", "edit_macro_action", 0});
  EXPECT_EQ(C("edit_macro_action").text(), "key_F1");
}

TEST_F(MacroPageTest, TheDefaultDelayIsClampedAndShowsWhatItTook) {
  // Non-numbers give 0 and values over 65535 stop there. In mode 1 the clamped default becomes the
  // first action's delay.
  const std::pair<const char*, int> cases[] = {{"abc", 0}, {"3", 3}, {"70000", 65535}, {"250", 250}};
  for (const auto& [typed, taken] : cases) {
    page.OnNotify({"itemselect", "macro_list", 2});
    Record(1, typed);
    EXPECT_EQ(C("edit_default_delay").text(), std::to_string(taken)) << typed;
    Event(K::kKeyDown, 0x41, 0);
    Event(K::kKeyUp, 0x41, 5);
    page.OnNotify({"selectchanged", "btn_record", 0});
    EXPECT_EQ(M(3).actions[0].delay, taken) << typed;
    page.OnNotify({"click", "btn_macro_clear_all", 0});
  }
}

TEST_F(MacroPageTest, AKeyWithoutACodeIsRefusedNotStoredAsNothing) {
  page.OnNotify({"itemselect", "macro_list", 0});
  page.OnNotify({"itemselect", "macro_action_list", 0});
  const std::uint8_t before = M(1).actions[0].code;
  page.OnNotify({"setfocus", "edit_macro_action", 0});
  Event(K::kKeyDown, 0xAF, 0);  // volume up: the mouse has no code for it
  EXPECT_EQ(M(1).actions[0].code, before);
  EXPECT_EQ(C("edit_macro_action").text(), "key_not_stored_text");
  page.OnNotify({"killfocus", "edit_macro_action", 0});

  page.OnNotify({"itemselect", "macro_list", 2});
  Record(0);
  // Keys without a code are skipped and counted in the label. The 0x41 down before Stop is kept as
  // the only action.
  Event(K::kKeyDown, 0xAE, 0);  // volume down
  Event(K::kKeyUp, 0xAE, 1);
  Event(K::kKeyDown, 0x41, 2);
  page.OnNotify({"selectchanged", "btn_record", 0});
  ASSERT_EQ(M(3).action_count, 1);
  EXPECT_EQ(M(3).actions[0].code, 4);
  EXPECT_NE(C("macro_block_label").text().find("keys_not_recorded_text 1"), std::string::npos) << C("macro_block_label").text();
}

// Pause stops a recording (the keyboard cannot reach Stop while it records) and is not kept.
TEST_F(MacroPageTest, PauseStopsARecording) {
  page.OnNotify({"itemselect", "macro_list", 2});
  Record(0);
  Event(K::kKeyDown, 0x41, 0);
  Event(K::kKeyUp, 0x41, 1);
  // 0x13 is the Windows Pause key.
  Event(K::kKeyDown, 0x13, 2);
  EXPECT_FALSE(page.recording());
  EXPECT_FALSE(capture.owner);
  EXPECT_EQ(M(3).action_count, 2);
}

TEST_F(MacroPageTest, WhileRecordingOnlyStopIsLive) {
  page.OnNotify({"itemselect", "macro_list", 2});
  Record(0);
  // While recording, the macro page's parts and both navigation bars are disabled, leaving Record
  // and the title bar enabled.
  for (const char* name : {"macro_library", "macro_head", "macro_action_list", "macro_tools", "macro_detail",
                           "edit_default_delay", "nav_bar", "profile_bar"})
    EXPECT_FALSE(C(name).enabled()) << name;
  EXPECT_TRUE(C("btn_record").enabled());
  EXPECT_TRUE(C("title_bar").enabled());
  page.OnNotify({"selectchanged", "btn_record", 0});
  for (const char* name : {"macro_library", "macro_action_list", "nav_bar", "profile_bar"})
    EXPECT_TRUE(C(name).enabled()) << name;
}

// The position of `name` in MacroFolder01.
std::size_t Macro01(const std::vector<MacroRecord>& macros, std::u16string_view name) {
  // Finds the entry by folder and name rather than by row, so the lookup still works after a
  // removal elsewhere.
  return test::ItemPosition(macros, u"MacroFolder01", name);
}

// Another program changes the saved library while Macro01_003 is open; the window reloads
// the store and the page as on a change seen by its watch.
class MacroPageReloadTest : public MacroPageTest {
 protected:
  MacroPageReloadTest() {
    // Replaces the fixture's library with MacroFolder01 and four macros of three actions each,
    // then reloads the libraries and opens row 2, Macro01_003.
    const auto saved = store.Commit(kMacrosFileBit, [](ConfigStore& s) {
      MacroRecord folder{};
      SetText(folder.folder, u"MacroFolder01"), folder.is_folder = 1;
      s.macros = {folder};
      for (const char16_t* name : {u"Macro01_001", u"Macro01_002", u"Macro01_003", u"Macro01_004"}) {
        MacroRecord m = Macro(name, {test::Press(4, 20), test::Release(4, 30), test::Press(5, 40)});
        SetText(m.folder, u"MacroFolder01");
        s.macros.push_back(m);
      }
    });
    EXPECT_TRUE(saved) << saved.error();
    page.InitLibraries();
    page.OnNotify({"itemselect", "macro_list", 2});
  }
  void ChangeElsewhereAndReload(const std::function<void(ConfigStore&)>& change) {
    ConfigStore other(dir / "Data", test::ShippedSettings());
    (void)other.LoadAll();
    ASSERT_TRUE(other.Commit(kMacrosFileBit | kProfilesFileBit, [&](ConfigStore& s) { change(s); }));
    ASSERT_TRUE(store.ReloadIfChanged());
    window->RefreshKeepingTyping([&] { page.ReloadLibraries(); });
  }
};

TEST_F(MacroPageReloadTest, TheEditorKeepsTheMacroNotItsRow) {
  struct Case {
    const char* what;
    const char16_t* deleted;
    const char* open_after;  // "" none
  };
  for (const Case& c : {Case{"an earlier macro deleted", u"Macro01_001", "Macro01_003"},
                        Case{"the open macro deleted", u"Macro01_003", ""}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(store.Commit(kMacrosFileBit, [](ConfigStore& s) {  // back to the four, 003 open
      // Removes every entry from the back except index 0, the folder, then adds the four macros
      // again with one action each.
      for (std::size_t i = s.macros.size(); i-- > 1;) s.RemoveMacro(static_cast<int>(i), 0);
      for (const char16_t* name : {u"Macro01_001", u"Macro01_002", u"Macro01_003", u"Macro01_004"}) {
        MacroRecord m = Macro(name, {test::Press(4, 20)});
        SetText(m.folder, u"MacroFolder01");
        s.macros.push_back(m);
      }
    }));
    page.InitLibraries();
    page.OnNotify({"itemselect", "macro_list", 2});
    ASSERT_EQ(C("edit_macro_name").text(), "Macro01_003");

    ChangeElsewhereAndReload([&](ConfigStore& s) { s.RemoveMacro(static_cast<int>(Macro01(s.macros, c.deleted)), 0); });
    const std::string open = c.open_after;
    EXPECT_EQ(C("edit_macro_name").text(), open);
    EXPECT_EQ(C("macro_combo").item_text(C("macro_combo").selected()), "MacroFolder01");
    const int row = C("macro_list").selected();
    EXPECT_EQ(row < 0 ? "" : C("macro_list").item_text(row), open);
    // The open macro shows its single action; with none open the list is empty.
    EXPECT_EQ(C("macro_action_list").item_count(), open.empty() ? 0 : 1);

    Leave("edit_loop_time", "7");
    ASSERT_TRUE(store.Commit(0));
    for (const MacroRecord& m : test::StoredContent(dir / "Data").macros)
      if (!m.is_folder) {
        // Only the macro the editor followed takes the loop count of 7; the others keep 1.
        EXPECT_EQ(m.loop_count, ToUtf8(GetText(m.name)) == open ? 7 : 1) << ToUtf8(GetText(m.name));
      }
  }
}

// An unrelated change elsewhere leaves the editor as the user has it: the action picked and
// a delay typed but not yet confirmed; a change to the open macro is shown, the pick kept.
TEST_F(MacroPageReloadTest, TheEditorKeepsThePickedActionAndTheTyping) {
  page.OnNotify({"itemselect", "macro_action_list", 0});
  C("edit_macro_delay").set_text("55");  // typed, not yet confirmed
  ChangeElsewhereAndReload([](ConfigStore& s) {
    MacroRecord folder{};
    SetText(folder.folder, u"MacroFolder02"), folder.is_folder = 1;
    s.macros.push_back(folder);
  });
  // Adding a folder elsewhere leaves action 0 picked and the unconfirmed 55 in the field.
  EXPECT_EQ(page.selected_action(), 0);
  EXPECT_EQ(C("edit_macro_delay").text(), "55");
  EXPECT_EQ(C("macro_combo").item_count(), 2);

  ChangeElsewhereAndReload([](ConfigStore& s) { s.macros[Macro01(s.macros, u"Macro01_003")].actions[1].delay = 99; });
  EXPECT_EQ(page.selected_action(), 0);
  // The other program's new delay for action 1 is shown while action 0 stays picked.
  EXPECT_EQ(C("macro_action_list").item_text(1), "key_A   key_up_action   99 ms");
  page.OnNotify({"killfocus", "edit_macro_delay", 0});
  ASSERT_TRUE(store.Commit(0));
  const test::Stored saved = test::StoredContent(dir / "Data");
  const MacroRecord& m = saved.macros[Macro01(saved.macros, u"Macro01_003")];
  // Leaving the field after both reloads stores 55 into action 0 alongside the other program's 99.
  EXPECT_EQ(m.actions[0].delay, 55);
  EXPECT_EQ(m.actions[1].delay, 99);
}

}  // namespace
}  // namespace mw
