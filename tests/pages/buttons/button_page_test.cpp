#include "pages/buttons/button_page.h"

#include <gtest/gtest.h>

#include "catalogue/functions.h"
#include "catalogue/profile_defaults.h"
#include "core/apply.h"
#include "platform/emulator/mouse_emulator.h"
#include "platform/ui/memory_ui.h"
#include "tests/device/fixtures.h"
#include "tests/core_access.h"
#include "tests/pages/page_fixture.h"
#include "tests/test_support.h"

namespace mw {
namespace {

using test::FakeCapture;

using Send = std::function<std::optional<int>(ui::Notification)>;

class ButtonPageTest : public ::testing::Test {
 protected:
  ButtonPageTest() {
    window = test::MainWindowWithAllTabs();
    shell.layout_dir = RES_DIR;
    core = test::OpenTestCore(dir.path(), mw::test::ShippedSettings(3370));
    store = &CoreTestAccess::Store(*core);
    page = std::make_unique<CButtonPage>(ButtonPageParts{shell, *core, capture, nullptr});
    page->Init(*window);
    page->RefreshAll();
  }

  ButtonBinding& Slot(int s) { return store->CurrentProfile().buttons[static_cast<std::size_t>(s)]; }
  std::string Caption(int s) { return window->At("button" + std::to_string(s + 1) + "_btn").text(); }
  void Choose(int slot, std::string_view item) {
    page->OnNotify({"click", "button" + std::to_string(slot + 1) + "_btn", 0});
    page->AssignFunction(item);
  }
  void AddLibrary() {
    auto macro = [](const char16_t* folder, const char16_t* name, int actions) {
      MacroRecord m{};
      SetText(m.folder, folder);
      SetText(m.name, name);
      m.loop_count = 3;
      m.action_count = static_cast<std::uint16_t>(actions);
      m.actions[0] = test::Press(0x04, 20);
      return m;
    };
    MacroRecord fa{}, fb{};
    SetText(fa.folder, u"A"), fa.is_folder = 1;
    SetText(fb.folder, u"B"), fb.is_folder = 1;
    store->macros = {fa, macro(u"A", u"a1", 1), fb, macro(u"B", u"b1", 1), macro(u"B", u"b2", 0), macro(u"B", u"b3", 2)};
    GunRecord g{}, gf{};
    SetText(gf.folder, u"G"), gf.is_folder = 1;
    SetText(g.folder, u"G"), SetText(g.name, u"ak");
    g.bullet_count = 30;
    g.steps[0] = GunStep{.dx = 3, .dy = 4, .reserved8 = 0, .interval = 10};
    store->guns = {gf, g};
    // Stored, so the items have the rows a binding refers to.
    ASSERT_TRUE(store->Commit(kMacrosFileBit | kGunsFileBit));
  }

  test::TempDir dir;
  std::unique_ptr<ui::MemoryWindow> window;
  ui::MemoryShell shell;
  std::unique_ptr<AppCore> core;
  ConfigStore* store = nullptr;  // the core's
  FakeCapture capture;
  std::unique_ptr<CButtonPage> page;
};

TEST_F(ButtonPageTest, CaptionsOfEveryKind) {
  EXPECT_EQ(Caption(0), "click_text");
  EXPECT_EQ(Caption(5), "dpi_up_text");
  EXPECT_EQ(Caption(7), "button_off_text");
  Slot(1).function = 99;
  Slot(2).function = kFunctionShortcut, Slot(2).shortcut_modifiers = 0b0011, Slot(2).shortcut_key = 4;
  AddLibrary();
  Slot(3).function = kFunctionMacro, Slot(3).macro_index = 1;
  SetText(Slot(3).item_folder, u"A"), SetText(Slot(3).item_name, u"a1");
  Slot(4).function = kFunctionMacro, Slot(4).macro_index = 2;  // a folder entry
  Slot(6).function = kFunctionGun, Slot(6).gun_index = 7;      // gone
  page->RefreshAll();
  EXPECT_EQ(Caption(1), "click_text");
  EXPECT_EQ(Caption(2), "ctrl_text+shift_text+key_A");
  EXPECT_EQ(Caption(3), "set_macro_textA-a1");
  EXPECT_EQ(Caption(4), "set_macro_textnone_text");
  EXPECT_EQ(Caption(6), "set_gun_textnone_text");
}

// A slot names its function; its tooltip names the button of the mouse it is, the same in both
// sets.
TEST_F(ButtonPageTest, SlotsSayWhichButtonTheyAre) {
  shell.texts["slot_tip_text"] = "%1: click";
  page->RefreshAll();
  const auto tip = [&](int s) { return window->At("button" + std::to_string(s + 1) + "_btn").tooltip(); };
  EXPECT_EQ(tip(0), "place_left_text: click");
  EXPECT_EQ(tip(5), "place_dpi_up_text: click");
  EXPECT_EQ(tip(21), "place_dpi_up_text: click");
  EXPECT_EQ(tip(31), "place_wheel_down_text: click");
}

TEST_F(ButtonPageTest, MenuItemsAssignTheirCodes) {
  struct Case {
    int slot;
    const char* item;
    std::uint8_t code;
  };
  const Case cases[] = {{5, "dpi_down", 8},        {6, "PLAY_PAUSE", 65}, {7, "no_such_item", 1}, {8, "report_cycle", 112},
                        {9, "light_mode_switch", 50}, {10, "juji", 113},    {11, "button_off", 0},  {12, "send_gun", 25}};
  for (const Case& c : cases) {
    Choose(c.slot, c.item);
    EXPECT_EQ(Slot(c.slot).function, c.code) << c.item;
    EXPECT_EQ(Caption(c.slot), CaptionKeyOf(c.code)) << c.item;
  }
  ASSERT_FALSE(shell.menus.empty());
  EXPECT_EQ(shell.menus.back().first, "buttonmenu.xml");
  EXPECT_EQ(page->selected_slot(), 12);
}

TEST_F(ButtonPageTest, LeftClickRule) {
  Choose(0, "scroll");  // slot 0 is the only left click of set 0
  EXPECT_EQ(Slot(0).function, 1);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text, "one_left_click_text");

  Slot(14).function = 1;  // a wheel slot does not count in set 0
  Choose(0, "scroll");
  EXPECT_EQ(Slot(0).function, 1);
  Slot(5).function = kFunctionSendGun;
  Choose(0, "scroll");
  EXPECT_EQ(Slot(0).function, 3);

  store->CurrentProfile().button_mode = 1;  // set 1: slot 30 counts
  for (int s = 16; s < 32; ++s) Slot(s).function = 0;
  Slot(30).function = 1;
  Choose(17, "dpi_up");
  EXPECT_EQ(Slot(17).function, 7);
  Choose(30, "menu");
  EXPECT_EQ(Slot(30).function, 1);
  EXPECT_EQ(shell.messages.size(), 3u);
}

TEST_F(ButtonPageTest, ModeSwitchIsMirroredIntoTheOtherSet) {
  Choose(3, "mode_switch");
  EXPECT_EQ(Slot(3).function, 26);
  EXPECT_EQ(Slot(19).function, 26);
  EXPECT_EQ(Caption(19), "mode_switch_text");
  Choose(3, "forward");
  EXPECT_EQ(Slot(19).function, 26);
}

TEST_F(ButtonPageTest, ModeOptionsSwitchTheVisibleSet) {
  page->OnNotify({"selectchanged", "button_mode_option_2", 1});
  EXPECT_EQ(store->CurrentProfile().button_mode, 1);
  EXPECT_TRUE(window->At("game_mode_left").visible());
  EXPECT_FALSE(window->At("office_mode_right").visible());
  page->ShowMode(0);
  EXPECT_TRUE(window->At("office_mode_left").visible());
  EXPECT_TRUE(window->At("button_mode_option_1").checked());
}

TEST_F(ButtonPageTest, ShortcutDialogCapturesAKey) {
  Slot(8).function = kFunctionShortcut, Slot(8).shortcut_modifiers = 0b0101, Slot(8).shortcut_key = 9;
  shell.dialog_drivers.push_back([&](ui::MemoryWindow& w, const Send& send) {
    EXPECT_TRUE(w.At("check_flag_1").checked());
    EXPECT_FALSE(w.At("check_flag_2").checked());
    EXPECT_TRUE(w.At("check_flag_3").checked());
    EXPECT_EQ(w.At("edit_key").text(), "key_F");
    capture.Key(0x41);  // not focused yet: nothing captured
    send({"setfocus", "edit_key", ui::kFocusByTab});
    capture.Key(0x09);  // passing through by Tab: the Tab goes on, nothing captured
    EXPECT_EQ(w.At("edit_key").text(), "key_F");
    send({"killfocus", "edit_key", 0});
    send({"setfocus", "edit_key", ui::kFocusByTab});
    send({"activate", "edit_key", 0});  // Space in it: the next key is taken
    EXPECT_EQ(w.At("edit_key").text(), "press_key_text");  // it shows that it listens
    capture.Key(0x42);
    EXPECT_EQ(w.At("edit_key").text(), "key_B");
    send({"killfocus", "edit_key", 0});
    send({"setfocus", "edit_key", 0});  // clicked
    capture.Key(0xA2);  // left Ctrl can be the key itself
    EXPECT_EQ(w.At("edit_key").text(), "key_LCtrl");
    capture.Key(0x41);
    send({"killfocus", "edit_key", 0});
    capture.Key(0x42);  // after the focus left: ignored
    send({"selectchanged", "check_flag_2", 1});
    EXPECT_EQ(w.At("edit_key").text(), "key_A");
    send({"click", "ok_btn", 0});
  });
  Choose(8, "shortcut");
  EXPECT_EQ(Slot(8).shortcut_key, 4);
  EXPECT_EQ(Slot(8).shortcut_modifiers, 0b0111);
  EXPECT_TRUE(shell.owner_dimmed_during_dialog);
  EXPECT_FALSE(capture.owner);

  Choose(9, "shortcut");  // no driver: cancelled, nothing changes
  EXPECT_EQ(Slot(9).function, 0);

  shell.dialog_drivers.push_back([&](ui::MemoryWindow& w, const Send& send) {
    EXPECT_FALSE(w.At("ok_btn").enabled());  // no key yet: OK waits for one
    send({"click", "ok_btn", 0});
    send({"setfocus", "edit_key", 0});
    capture.Key(0x4B);
    EXPECT_TRUE(w.At("ok_btn").enabled());
    send({"click", "cancel_btn", 0});
  });
  Choose(9, "shortcut");
  EXPECT_EQ(Slot(9).function, 0);
}

// Ctrl+Shift+F5 pressed together: F5 with Ctrl and Shift ticked (and Alt, ticked before,
// unticked); the releases after it change nothing. A key the mouse cannot store is refused
// and another is awaited; once the chord is released the field takes no more keys (Tab,
// Enter and Escape work again) until it has the focus anew.
TEST_F(ButtonPageTest, ShortcutDialogTicksTheModifiersHeldWithTheKey) {
  Slot(8).function = kFunctionShortcut, Slot(8).shortcut_modifiers = 0b0100, Slot(8).shortcut_key = 9;
  using K = InputEvent::Kind;
  shell.dialog_drivers.push_back([&](ui::MemoryWindow& w, const Send& send) {
    send({"setfocus", "edit_key", 0});
    capture.Deliver({K::kKeyDown, 0xAF, {}, 0});  // volume up
    EXPECT_EQ(w.At("edit_key").text(), "key_not_stored_text");
    capture.Deliver({K::kKeyUp, 0xAF, {}, 0});
    EXPECT_TRUE(capture.owner);
    capture.Deliver({K::kKeyDown, 0xA2, {}, 0b01});
    capture.Deliver({K::kKeyDown, 0xA0, {}, 0b11});
    capture.Deliver({K::kKeyDown, 0x74, {}, 0b11});  // F5
    capture.Deliver({K::kKeyUp, 0x74, {}, 0b11});
    capture.Deliver({K::kKeyUp, 0xA0, {}, 0b01});
    capture.Deliver({K::kKeyUp, 0xA2, {}, 0});
    EXPECT_EQ(w.At("edit_key").text(), "key_F5");
    EXPECT_TRUE(w.At("check_flag_1").checked());
    EXPECT_TRUE(w.At("check_flag_2").checked());
    EXPECT_FALSE(w.At("check_flag_3").checked());
    EXPECT_FALSE(capture.owner);
    capture.Deliver({K::kKeyDown, 0x09, {}, 0});  // Tab, after the chord: not taken
    EXPECT_EQ(w.At("edit_key").text(), "key_F5");
    send({"killfocus", "edit_key", 0});
    send({"setfocus", "edit_key", 0});
    capture.Key(0x41);  // the focus back: the next key is taken
    EXPECT_EQ(w.At("edit_key").text(), "key_A");
    capture.Key(0x74);
    send({"click", "ok_btn", 0});
  });
  Choose(8, "shortcut");
  EXPECT_EQ(Slot(8).shortcut_key, 62);  // F5
  EXPECT_EQ(Slot(8).shortcut_modifiers, 0b0011);
}

TEST_F(ButtonPageTest, FireClickValuesAreClampedAndWrittenBack) {
  shell.dialog_drivers.push_back([&](ui::MemoryWindow& w, const Send& send) {
    EXPECT_EQ(w.At("edit_time").text(), "0");
    EXPECT_EQ(w.At("edit_delay").text(), "2");
    w.At("edit_time").set_text("300");
    send({"killfocus", "edit_time", 0});
    EXPECT_EQ(w.At("edit_time").text(), "255");
    w.At("edit_delay").set_text("0");
    send({"killfocus", "edit_delay", 0});
    EXPECT_EQ(w.At("edit_delay").text(), "1");
    send({"click", "ok_btn", 0});
  });
  Choose(9, "fire_click");
  EXPECT_EQ(Slot(9).function, 10);
  EXPECT_EQ(Slot(9).fire_time, 255);
  EXPECT_EQ(Slot(9).fire_delay, 1);

  shell.dialog_drivers.push_back([&](ui::MemoryWindow& w, const Send& send) {
    w.At("edit_time").set_text("-5");
    w.At("edit_delay").set_text("254");
    send({"click", "ok_btn", 0});  // typed but never left: the values count all the same
  });
  Choose(9, "fire_click");
  EXPECT_EQ(Slot(9).fire_time, 0);
  EXPECT_EQ(Slot(9).fire_delay, 254);
}

TEST_F(ButtonPageTest, MacroPickerRestoresTheSlotsMacro) {
  AddLibrary();
  shell.dialog_drivers.push_back([&](ui::MemoryWindow& w, const Send& send) {
    EXPECT_EQ(w.At("macro_combo").item_count(), 2);  // folders only
    // No macro yet: the first folder is shown with its items, and OK waits for a choice.
    EXPECT_EQ(w.At("macro_combo").selected(), 0);
    EXPECT_EQ(w.At("macro_list").item_count(), 1);
    EXPECT_FALSE(w.At("ok_btn").enabled());
    send({"itemselect", "macro_combo", 1});
    EXPECT_EQ(w.At("macro_list").item_count(), 3);
    send({"itemselect", "macro_list", 2});  // b3
    send({"selectchanged", "repeat_3", 1});
    send({"click", "ok_btn", 0});
  });
  Choose(10, "select_macro");
  EXPECT_EQ(Slot(10).function, kFunctionMacro);
  EXPECT_EQ(Slot(10).macro_index, 5);
  EXPECT_EQ(Slot(10).repeat_mode, 2);
  EXPECT_EQ(Slot(10).item_count, 2);
  EXPECT_EQ(Slot(10).item_param, 3);
  EXPECT_EQ(Caption(10), "set_macro_textB-b3");

  // Reopened on the same slot, the picker comes up on B with b3 selected.
  shell.dialog_drivers.push_back([&](ui::MemoryWindow& w, const Send& send) {
    EXPECT_EQ(w.At("macro_combo").selected(), 1);
    EXPECT_EQ(w.At("macro_list").item_count(), 3);
    EXPECT_EQ(w.At("macro_list").selected(), 2);
    EXPECT_TRUE(w.At("ok_btn").enabled());
    EXPECT_TRUE(w.At("repeat_3").checked());
    send({"itemselect", "macro_combo", 0});  // another folder clears the choice...
    EXPECT_EQ(w.At("macro_list").item_count(), 1);
    EXPECT_FALSE(w.At("ok_btn").enabled());
    send({"click", "ok_btn", 0});  // ...and OK without a choice does not close
    send({"click", "cancel_btn", 0});
  });
  Choose(10, "select_macro");
  EXPECT_EQ(Slot(10).macro_index, 5);  // kept: cancelled
  EXPECT_EQ(Slot(10).function, kFunctionMacro);
}

// A macro picked here is saved as that macro even when another program changed the library
// before the save: an earlier item deleted (the binding had been staged by list position and
// re-pointed to the next macro), or the picked one deleted (the rules refuse it at the save and
// the slot keeps what it had, here its default). Gives the stored binding's function and the
// name of the macro it plays.
class ButtonPageRaceTest : public ButtonPageTest {
 protected:
  std::pair<std::uint8_t, std::u16string> PickB3WhileAnotherProgramDeletes(const char16_t* deleted);
};

std::pair<std::uint8_t, std::u16string> ButtonPageRaceTest::PickB3WhileAnotherProgramDeletes(const char16_t* deleted) {
  AddLibrary();
  shell.dialog_drivers.push_back([&](ui::MemoryWindow&, const Send& send) {
    send({"itemselect", "macro_combo", 1});
    send({"itemselect", "macro_list", 2});  // b3
    send({"click", "ok_btn", 0});
  });
  Choose(10, "select_macro");
  EXPECT_TRUE(store->HasStaged());
  ConfigStore other(store->data_dir(), mw::test::ShippedSettings(3370));
  (void)other.Open();
  EXPECT_TRUE(other.Commit(kMacrosFileBit | kProfilesFileBit, [&](ConfigStore& s) {
    for (int i = 0; i < static_cast<int>(s.macros.size()); ++i)
      if (GetText(s.macros[static_cast<std::size_t>(i)].name) == deleted) s.RemoveMacro(i, s.current_profile());
  }));
  EXPECT_TRUE(store->SaveStaged().status);
  EXPECT_TRUE(store->ReloadIfChanged());
  const auto stored = test::StoredContent(store->data_dir());
  const ButtonBinding& b = stored.current().buttons[10];
  EXPECT_EQ(EncodeToBytes(Slot(10)), EncodeToBytes(b));  // the window shows what is stored
  if (b.macro_index < 0) return {b.function, u""};
  return {b.function, GetText(stored.macros[static_cast<std::size_t>(b.macro_index)].name)};
}

TEST_F(ButtonPageRaceTest, APickedMacroStaysPickedWhenAnotherProgramDeletesAnEarlierOne) {
  EXPECT_EQ(PickB3WhileAnotherProgramDeletes(u"a1"), std::make_pair(kFunctionMacro, std::u16string(u"b3")));
}

TEST_F(ButtonPageRaceTest, APickedMacroThatAnotherProgramDeletesLeavesTheSlotAsItWas) {
  EXPECT_EQ(PickB3WhileAnotherProgramDeletes(u"b3"), std::make_pair(SlotDefaultFunction(10), std::u16string()));
}

TEST_F(ButtonPageTest, MacroWithoutActionsOrEmptyLibraryIsRefusedWithAMessage) {
  Choose(10, "select_macro");  // empty library: said, no dialog
  EXPECT_TRUE(shell.dialogs.empty());
  EXPECT_EQ(shell.messages.back().text, "no_macro_text");
  AddLibrary();
  shell.dialog_drivers.push_back([&](ui::MemoryWindow&, const Send& send) {
    send({"itemselect", "macro_combo", 1});
    send({"itemselect", "macro_list", 1});  // b2 has no actions
    send({"click", "ok_btn", 0});
  });
  const auto before = EncodeToBytes(Slot(10));
  Choose(10, "select_macro");
  EXPECT_EQ(shell.messages.back().text, "empty_macro_text");
  EXPECT_EQ(EncodeToBytes(Slot(10)), before);  // refused: nothing changed
}

// Refused before any dialog, said, and nothing of the slot changes (it used to lose its
// options without a word).
TEST_F(ButtonPageTest, AtMostTenMacroAndThreeGunButtonsAreRefusedWithAMessage) {
  AddLibrary();
  for (int s = 16; s < 26; ++s) Slot(s).function = kFunctionMacro;
  for (int s : {26, 27}) Slot(s).function = kFunctionGun;
  Slot(9).function = kFunctionGun, Slot(9).gun_index = 0, Slot(9).repeat_mode = 2, Slot(9).gun_color = 7;
  const auto before = EncodeToBytes(Slot(9));
  Choose(9, "select_macro");
  EXPECT_TRUE(shell.dialogs.empty());
  EXPECT_EQ(shell.messages.back().text, "macro_buttons_full_text");
  EXPECT_EQ(EncodeToBytes(Slot(9)), before);
  Choose(16, "select_macro");  // reopening on a macro slot is always allowed
  EXPECT_EQ(shell.dialogs.size(), 1u);

  Choose(8, "select_gun");
  EXPECT_EQ(shell.dialogs.size(), 1u);
  EXPECT_EQ(shell.messages.back().text, "gun_buttons_full_text");
  Choose(9, "select_gun");  // and on a gun slot
  EXPECT_EQ(shell.dialogs.size(), 2u);
  EXPECT_EQ(EncodeToBytes(Slot(9)), before);  // cancelled
}

TEST_F(ButtonPageTest, AssignmentsReachTheMouseWithTheNextApply) {
  AddLibrary();
  shell.dialog_drivers.push_back([&](ui::MemoryWindow&, const Send& send) {
    send({"setfocus", "edit_key", 0});
    capture.Key(0x70);  // F1
    send({"selectchanged", "check_flag_1", 1});
    send({"click", "ok_btn", 0});
  });
  Choose(7, "shortcut");
  shell.dialog_drivers.push_back([&](ui::MemoryWindow& w, const Send& send) {
    w.At("edit_time").set_text("5");
    send({"killfocus", "edit_time", 0});
    send({"click", "ok_btn", 0});
  });
  Choose(8, "fire_click");
  shell.dialog_drivers.push_back([&](ui::MemoryWindow&, const Send& send) {
    send({"itemselect", "macro_combo", 0});
    send({"itemselect", "macro_list", 0});
    send({"click", "ok_btn", 0});
  });
  Choose(9, "select_macro");
  shell.dialog_drivers.push_back([&](ui::MemoryWindow&, const Send& send) {
    send({"itemselect", "gun_combo", 0});
    send({"itemselect", "gun_list", 0});
    send({"click", "ok_btn", 0});
  });
  Choose(10, "select_gun");
  EXPECT_EQ(Slot(10).gun_steps[0].dx, 3);

  auto owned = std::make_unique<MouseEmulator>();
  MouseEmulator* mouse = owned.get();
  DeviceLink link(std::move(owned), [](auto) {});
  link.Start(0x1209, 0x4D57);
  ASSERT_TRUE(ApplyCurrentProfile(link, *store, test::ShippedSettings()).ok());
  const auto& table = mouse->state().button_table;
  EXPECT_EQ(table[7], (std::array<std::uint8_t, 4>{0x00, 0x01, 58, 0x00}));
  EXPECT_EQ(table[8], (std::array<std::uint8_t, 4>{0x0A, 0xF0, 2, 5}));
  EXPECT_EQ(table[9], (std::array<std::uint8_t, 4>{0x09, 0x00, 1, 0x00}));
  EXPECT_EQ(table[10], (std::array<std::uint8_t, 4>{0x08, 0x00, 4, 0x00}));
  EXPECT_EQ(mouse->state().macro_blocks[0][0], 0x00);
  EXPECT_EQ(mouse->state().macro_blocks[0][1], 3);  // loop count
}

}  // namespace
}  // namespace mw
