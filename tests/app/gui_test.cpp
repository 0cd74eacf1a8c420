// The real Qt program, offscreen, against the emulated mouse: start, switch tabs, apply.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QFocusEvent>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFileDialog>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "tests/core_access.h"
#include "platform/emulator/mouse_emulator.h"
#include "app/qt/gui_app.h"
#include "pages/tabs.h"
#include "catalogue/sensors.h"
#include "store/sqlite_db.h"
#include "config/text.h"
#include "platform/autostart.h"
#include "platform/qt/language.h"
#include "platform/qt/single_instance.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

extern char** environ;

namespace mw {
namespace {

template <class W = QWidget>
W* Child(qt::GuiApp& gui, const char* name) {
  return gui.window().widget()->findChild<W*>(name);
}
template <class W = QWidget>
W* Child(qt::GuiApp* gui, const char* name) {
  return Child<W>(*gui, name);
}

// Attached, but this user may not open it (no udev rule).
class DeniedMouse : public MouseEmulator {
 public:
  OpenResult OpenReportDevice() override { return OpenResult::kNoPermission; }
};

// The program against an emulated mouse in a scratch folder, without a tray.
void ForgetPendingModals();

struct Harness {
  ~Harness() { ForgetPendingModals(); }
  // The program again on the same folder, as after a restart.
  bool Restart() {
    gui.reset();
    return Start();
  }
  bool Start() {
    qt::GuiOptions options;
    options.location = StoreLocationInFolder(dir.path());
    options.location.res_dir = res_dir;
    options.settings = settings;
    options.device_file = dir.path() / "Data.ini";
    auto emulator = denied ? std::make_unique<DeniedMouse>() : std::make_unique<MouseEmulator>();
    mouse = emulator.get();
    options.bridge = std::move(emulator);
    options.pointer = std::make_unique<test::NoPointer>();
    options.use_tray = tray;
    options.settings_file = dir.path() / "settings.conf";
    options.autostart_entry = dir.path() / "autostart" / "mousewright.desktop";
    options.language = "en";
    options.assume_tray = tray;
    test::WriteBytes(options.location.template_path, EncodeToBytes(profile));
    QString why;
    gui = qt::GuiApp::Create(std::move(options), &why);
    error = why.toStdString();
    if (gui) gui->Start();
    return gui != nullptr;
  }
  // The window shown and given the keyboard, as a user's desktop does.
  bool ShowActive() {
    QWidget* root = gui->window().widget();
    root->show();
    root->activateWindow();
    return QTest::qWaitForWindowActive(root);
  }
  // The shipped skin copied to a scratch folder the program then reads, to be damaged by a test.
  std::filesystem::path CopySkin() {
    res_dir = skin_copy.emplace().path() / "res";
    std::filesystem::copy(RES_DIR, res_dir, std::filesystem::copy_options::recursive);
    return res_dir;
  }
  test::TempDir dir;
  std::optional<test::TempDir> skin_copy;
  std::unique_ptr<qt::GuiApp> gui;
  MouseEmulator* mouse = nullptr;
  bool denied = false;
  bool tray = false;
  std::filesystem::path res_dir = RES_DIR;
  DeviceSettings settings = test::ShippedSettings();
  ProfileRecord profile = test::DefaultProfile();  // the template a new store starts from
  std::string error;
};

// A modal dialog is driven once it is open, the way a user would act on it: polled, so a
// slow machine only waits longer (up to ten seconds).
std::vector<QPointer<QTimer>>& PendingModals() {
  static std::vector<QPointer<QTimer>> polls;
  return polls;
}

// At the end of a test a wait that never saw its dialog is a fault of that test; it must not
// live on and act on the next test's dialog.
void ForgetPendingModals() {
  for (QPointer<QTimer>& poll : PendingModals()) {
    if (poll && poll->isActive()) ADD_FAILURE() << "a dialog the test waited for never opened";
    delete poll;
  }
  PendingModals().clear();
}

void WhenModalOpens(std::function<void(QWidget*)> act) {
  auto* poll = new QTimer;
  PendingModals().emplace_back(poll);
  auto deadline = std::make_shared<QDeadlineTimer>(10000);
  QObject::connect(poll, &QTimer::timeout, [poll, deadline, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && !deadline->hasExpired()) return;
    poll->stop();
    poll->deleteLater();
    if (modal) act(modal);
  });
  poll->start(10);
}

// Waits until `done` holds (or ten seconds pass); the events keep flowing meanwhile.
bool WaitFor(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(10000);
  while (!done() && !deadline.hasExpired()) QTest::qWait(10);
  return done();
}

// A key typed at whatever has the keyboard focus in `window`.
void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QTest::keyClick(target, key, modifiers);
}

TEST(Gui, StartSwitchTabsAndApply) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  MouseEmulator* emulated = h.mouse;
  QWidget* root = gui->window().widget();
  EXPECT_TRUE(root->isVisible());
  EXPECT_EQ(root->size(), QSize(800, 572));
  EXPECT_TRUE(root->windowTitle().contains("(emulated mouse)"));

  QTest::mouseClick(Child<QAbstractButton>(gui, "performance_btn"), Qt::LeftButton);
  EXPECT_EQ(Child<QStackedWidget>(gui, "main_tab")->currentIndex(), 1);
  QTest::mouseClick(Child<QAbstractButton>(gui, "macro_btn"), Qt::LeftButton);
  EXPECT_EQ(Child<QStackedWidget>(gui, "config_tab")->currentIndex(), 1);

  {
    ConfigStore& store = CoreTestAccess::Store(gui->core());
    std::lock_guard lock(store.mutex());
    store.CurrentProfile().dpi_index = 6;
    store.CurrentProfile().light_mode = 2;
  }
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_apply"), Qt::LeftButton);
  EXPECT_TRUE(Child(gui, "ring_ver")->isVisible());
  EXPECT_EQ(Child<QLabel>(gui, "apply_status_label")->text(), "Writing to the mouse…");
  QTRY_VERIFY_WITH_TIMEOUT(!Child(gui, "ring_ver")->isVisible(), 10000);
  EXPECT_EQ(Child<QLabel>(gui, "apply_status_label")->text(), "✓ Written to the mouse");
  EXPECT_EQ(emulated->state().dpi_slot, 7);
  EXPECT_EQ(emulated->state().light_mode, 2);
  EXPECT_EQ(emulated->state().finish_commands, 1);
  EXPECT_EQ(emulated->state().protocol_errors, 0);
  EXPECT_FALSE(Child(gui, "unwritten_label")->isVisible());

  // An edit after it: the profile differs from the mouse again, so the result goes.
  QTest::mouseClick(Child<QAbstractButton>(gui, "performance_btn"), Qt::LeftButton);
  const bool rate1 = Child<QAbstractButton>(gui, "prate_1_option")->isChecked();
  QTest::mouseClick(Child<QAbstractButton>(gui, rate1 ? "prate_2_option" : "prate_1_option"), Qt::LeftButton);
  EXPECT_TRUE(Child(gui, "unwritten_label")->isVisible());
  EXPECT_EQ(Child<QLabel>(gui, "apply_status_label")->text(), "");

  // A write the mouse refuses: said beside Apply, after the message with the details.
  for (int n = 1; n <= 3; ++n) emulated->RefuseTransfer(n);
  WhenModalOpens([](QWidget* box) { box->findChild<QAbstractButton*>("ok_btn")->click(); });
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_apply"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!Child(gui, "ring_ver")->isVisible(), 10000);
  EXPECT_EQ(Child<QLabel>(gui, "apply_status_label")->text(), "Not written to the mouse completely");
}


// Answers the library's name dialog with `name`.
void AnswerName(const char* name) {
  WhenModalOpens([name](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>("edit_name");
    edit->selectAll();
    QTest::keyClicks(edit, name);  // typed: OK waits for a name
    dialog->findChild<QAbstractButton*>("ok_btn")->click();
  });
}

// A folder and an item in it, made through the "macro" or "gun" tab's buttons and name dialog.
void AddFolderAndItem(qt::GuiApp* gui, const std::string& library, const char* folder, const char* item) {
  QTest::mouseClick(Child<QAbstractButton>(gui, (library + "_btn").c_str()), Qt::LeftButton);
  AnswerName(folder);
  QTest::mouseClick(Child<QAbstractButton>(gui, ("btn_add_" + library + "_floder").c_str()), Qt::LeftButton);
  AnswerName(item);
  QTest::mouseClick(Child<QAbstractButton>(gui, ("btn_add_" + library).c_str()), Qt::LeftButton);
}

// Picks the first item of the first folder in a macro or gun picker with the mouse. The picker
// opens on that folder with its items listed and OK disabled until a row is clicked.
void PickFirstItem(const char* combo_name, const char* list_name) {
  WhenModalOpens([combo_name, list_name](QWidget* picker) {
    auto* combo = picker->findChild<QComboBox*>(combo_name);
    auto* list = picker->findChild<QListWidget*>(list_name);
    auto* ok = picker->findChild<QAbstractButton*>("ok_btn");
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_GT(list->count(), 0);
    EXPECT_FALSE(ok->isEnabled());
    if (list->count() > 0) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
      EXPECT_EQ(list->currentRow(), 0);
    }
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    if (picker->isVisible()) picker->findChild<QAbstractButton*>("cancel_btn")->click();  // never left hanging
  });
}

void SaveShot(QWidget* w, const char* name) {
  QApplication::processEvents();  // let pending layout requests settle first
  if (const char* dir = std::getenv("MW_SCREENSHOT_DIR")) w->grab().save(QString(dir) + "/" + name);
}

TEST(Gui, AssignAShortcutAndADpiButtonThenApply) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  MouseEmulator* emulated = h.mouse;
  SaveShot(gui->window().widget(), "button_page.png");

  QTest::mouseClick(Child<QAbstractButton>(gui, "button8_btn"), Qt::LeftButton);  // opens the function menu
  gui->main().OnMenuCommand("dpi_up");                                              // the item chosen from it
  EXPECT_EQ(Child<QAbstractButton>(gui, "button8_btn")->text(), "DPI up");

  bool dialog_seen = false;
  WhenModalOpens([&](QWidget* dialog) {
    dialog_seen = true;
    dialog->findChild<QAbstractButton*>("check_flag_1")->click();
    auto* edit = dialog->findChild<QWidget*>("edit_key");
    edit->setFocus();
    EXPECT_TRUE(WaitFor([edit] { return edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_B);
    SaveShot(dialog, "shortcut_dialog.png");
    dialog->findChild<QAbstractButton*>("ok_btn")->click();
  });
  QTest::mouseClick(Child<QAbstractButton>(gui, "button9_btn"), Qt::LeftButton);
  gui->main().OnMenuCommand("shortcut");
  EXPECT_TRUE(dialog_seen);
  EXPECT_EQ(Child<QAbstractButton>(gui, "button9_btn")->text(), "Ctrl+B");

  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_apply"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!Child(gui, "ring_ver")->isVisible(), 10000);
  EXPECT_EQ(emulated->state().button_table[7], (std::array<std::uint8_t, 4>{0x07, 0x00, 0x01, 0x00}));
  EXPECT_EQ(emulated->state().button_table[8], (std::array<std::uint8_t, 4>{0x00, 0x01, 0x05, 0x00}));
}

TEST(Gui, PerformanceAndLightingReachTheMouse) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  MouseEmulator* emulated = h.mouse;

  QTest::mouseClick(Child<QAbstractButton>(gui, "performance_btn"), Qt::LeftButton);
  Child<QSlider>(gui, "mouse_dpi3_slider")->setValue(50);
  EXPECT_EQ(Child<QSpinBox>(gui, "mouse_dpi_entry_3")->value(), 2500);
  QTest::mouseClick(Child<QAbstractButton>(gui, "mouse_dpi_btn_3"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(gui, "prate_4_option"), Qt::LeftButton);
  SaveShot(gui->window().widget(), "performance_page.png");

  QTest::mouseClick(Child<QAbstractButton>(gui, "light_btn"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(gui, "light_mode_option_9"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(gui, "option_color_mode_1"), Qt::LeftButton);
  WhenModalOpens([](QWidget* picker) {
    auto type = [picker](const char* field, const char* text) {
      auto* edit = picker->findChild<QLineEdit*>(field);
      edit->selectAll();
      QTest::keyClicks(edit, text);
    };
    type("r_edit", "10");
    type("g_edit", "20");
    type("b_edit", "300");  // clamped to 255
    EXPECT_EQ(picker->findChild<QLineEdit*>("b_edit")->text(), "255");
    SaveShot(picker, "color_picker.png");
    picker->findChild<QAbstractButton*>("ok_btn")->click();
  });
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_fix_color"), Qt::LeftButton);
  SaveShot(gui->window().widget(), "light_page.png");

  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_apply"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!Child(gui, "ring_ver")->isVisible(), 10000);

  // DPI switched on the mouse: the page follows and the indicator shows for two seconds.
  emulated->SimulateDpiLevel(3);
  QLabel* indicator = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((indicator = [] {
                             for (QWidget* w : QApplication::topLevelWidgets())
                               if (auto* l = w->findChild<QLabel*>("dpi_value_label"); l && w->isVisible()) return l;
                             return static_cast<QLabel*>(nullptr);
                           }()) != nullptr,
                           2000);
  EXPECT_EQ(indicator->text(), "DPI: 2500");
  // It must not take the focus from the user's application (not observable offscreen).
  EXPECT_TRUE(indicator->window()->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(indicator->window()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_EQ(indicator->window()->geometry(), QRect(20, 20, 150, 150));
  QTRY_VERIFY_WITH_TIMEOUT([] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->findChild<QLabel*>("dpi_value_label") && w->isVisible()) return false;
    return true;
  }(), 4000);
  const EmulatorState state = emulated->state();
  EXPECT_EQ(state.dpi_table[2], 49);
  EXPECT_EQ(state.dpi_slot, 3);
  EXPECT_EQ(state.report_interval, 1);
  EXPECT_EQ(state.light_mode, 8);
  EXPECT_EQ((std::vector<std::uint8_t>(state.light_table.begin(), state.light_table.begin() + 6)),
            (std::vector<std::uint8_t>{10, 20, 255, 10, 20, 255}));
}

// "−" is live only with a folder or an item to delete, on both library tabs.
TEST(Gui, LibraryDeleteButtonsNeedSomethingToDelete) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  struct Tab {
    const char *tab, *add_folder, *delete_folder, *add_item, *delete_item;
  };
  for (const Tab& t : {Tab{"macro_btn", "btn_add_macro_floder", "btn_delete_macro_floder", "btn_add_macro", "btn_delete_macro"},
                       Tab{"gun_btn", "btn_add_gun_floder", "btn_delete_gun_floder", "btn_add_gun", "btn_delete_gun"}}) {
    SCOPED_TRACE(t.tab);
    QTest::mouseClick(Child<QAbstractButton>(gui, t.tab), Qt::LeftButton);
    auto* delete_folder = Child<QAbstractButton>(gui, t.delete_folder);
    auto* delete_item = Child<QAbstractButton>(gui, t.delete_item);
    EXPECT_FALSE(delete_folder->isEnabled());  // empty library
    EXPECT_FALSE(delete_item->isEnabled());
    AnswerName("One");
    QTest::mouseClick(Child<QAbstractButton>(gui, t.add_folder), Qt::LeftButton);
    EXPECT_TRUE(delete_folder->isEnabled());
    EXPECT_FALSE(delete_item->isEnabled());  // an empty folder
    AnswerName("First");
    QTest::mouseClick(Child<QAbstractButton>(gui, t.add_item), Qt::LeftButton);
    EXPECT_TRUE(delete_item->isEnabled());
    WhenModalOpens([](QWidget* box) { box->findChild<QAbstractButton*>("ok_btn")->click(); });
    QTest::mouseClick(delete_item, Qt::LeftButton);  // confirmed: the folder is empty again
    EXPECT_FALSE(delete_item->isEnabled());
    WhenModalOpens([](QWidget* box) { box->findChild<QAbstractButton*>("ok_btn")->click(); });
    QTest::mouseClick(delete_folder, Qt::LeftButton);
    EXPECT_FALSE(delete_folder->isEnabled());
  }
}

TEST(Gui, BuildARecoilPatternAndGiveItToAButton) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  MouseEmulator* emulated = h.mouse;
  // A macro first, through the macro tab: a folder, a macro, two mouse moves.
  AddFolderAndItem(gui, "macro", "Games", "Strafe");
  QTest::keyClicks(Child<QLineEdit>(gui, "edit_insert_x"), "20");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_insert_move"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_insert_move"), Qt::LeftButton);
  ASSERT_EQ(gui->store().macros.size(), 2u);
  EXPECT_EQ(gui->store().macros[1].action_count, 2);
  EXPECT_EQ(gui->store().macros[1].actions[1].dx, 20);
  SaveShot(gui->window().widget(), "macro_page.png");

  QTest::mouseClick(Child<QAbstractButton>(gui, "gun_btn"), Qt::LeftButton);
  AnswerName("Rifles");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_add_gun_floder"), Qt::LeftButton);
  AnswerName("AK");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_add_gun"), Qt::LeftButton);
  ASSERT_EQ(gui->store().guns.size(), 2u);
  EXPECT_EQ(Child<QLineEdit>(gui, "edit_gun_name")->text(), "AK");

  auto* dy = Child<QLineEdit>(gui, "edit_zidan_y_1");
  dy->setFocus();
  dy->selectAll();
  QTest::keyClicks(dy, "6");
  QFocusEvent leave(QEvent::FocusOut);  // leaving the field stores it (no window focus offscreen)
  QApplication::sendEvent(dy, &leave);
  EXPECT_EQ(gui->store().guns[1].steps[0].dy, 6);
  QTest::mouseClick(Child<QAbstractButton>(gui, "zidan_x_down_btn_2"), Qt::LeftButton);
  EXPECT_EQ(gui->store().guns[1].steps[1].dx, 1);
  SaveShot(gui->window().widget(), "gun_page.png");
  EXPECT_GE(Child(gui, "zidan_rows")->height(), 30 * 30);  // the rows scroll rather than squeeze

  PickFirstItem("gun_combo", "gun_list");
  QTest::mouseClick(Child<QAbstractButton>(gui, "key_btn"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(gui, "button4_btn"), Qt::LeftButton);
  gui->main().OnMenuCommand("select_gun");
  EXPECT_EQ(Child<QAbstractButton>(gui, "button4_btn")->text(), "Recoil: Rifles-AK");

  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_apply"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!Child(gui, "ring_ver")->isVisible(), 10000);
  EXPECT_EQ(emulated->state().button_table[3], (std::array<std::uint8_t, 4>{0x08, 0x00, 0x04, 0x00}));
  EXPECT_EQ(gui->store().CurrentProfile().buttons[3].gun_steps[0].dy, 6);
}

TEST(Gui, RecordAMacroByTypingAssignItAndApply) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  AddFolderAndItem(gui, "macro", "Work", "Hello");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_record"), Qt::LeftButton);  // start
  QTest::keyClick(Child<QWidget>(gui, "macro_action_list"), Qt::Key_H);
  QTest::keyClick(Child<QWidget>(gui, "macro_action_list"), Qt::Key_I);
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_record"), Qt::LeftButton);  // stop; the click is not recorded
  const MacroRecord& macro = gui->store().macros[1];
  ASSERT_EQ(macro.action_count, 4);
  EXPECT_EQ(macro.actions[0].code, 11);  // H
  EXPECT_EQ(macro.actions[3].code, 12);  // I
  EXPECT_EQ(macro.actions[3].kind, 2);

  PickFirstItem("macro_combo", "macro_list");
  QTest::mouseClick(Child<QAbstractButton>(gui, "key_btn"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(gui, "button5_btn"), Qt::LeftButton);
  gui->main().OnMenuCommand("select_macro");
  EXPECT_EQ(Child<QAbstractButton>(gui, "button5_btn")->text(), "Macro: Work-Hello");

  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_apply"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!Child(gui, "ring_ver")->isVisible(), 10000);
  const EmulatorState state = h.mouse->state();
  EXPECT_EQ(state.button_table[4], (std::array<std::uint8_t, 4>{0x09, 0x00, 0x01, 0x00}));
  // loop 1, then H down/up, I down/up with the default 10 ms (the last keeps 2 ms)
  const std::vector<std::uint8_t> expected = {0x00, 0x01, 0x05, 11, 0x85, 11, 0x05, 12, 0x81, 12, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(state.macro_blocks[0].begin(), state.macro_blocks[0].begin() + 11), expected);
}

// Tab runs through the window as it reads: the tab buttons, the page shown, then the profile
// bar. A page is built after the bar, so its controls must not trail it in the focus chain.
TEST(Gui, TabGoesFromTheTabButtonsIntoThePageThenToTheProfileBar) {
  Harness h;
  h.profile.report_rate_index = 2;  // options lit from the store, not the first of their group
  h.profile.dpi_index = 3;
  ASSERT_TRUE(h.Start()) << h.error;
  ASSERT_TRUE(h.ShowActive());
  QWidget* root = h.gui->window().widget();
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromUtf8(kFirstTab.button.data(), kFirstTab.button.size()));
  for (const Tab& tab : kTabs) {
    SCOPED_TRACE(std::string(tab.container));
    Child<QAbstractButton>(h.gui.get(), std::string(tab.button).c_str())->click();
    QWidget* page = Child(h.gui.get(), std::string(tab.container).c_str());
    Child(h.gui.get(), std::string(kTabs.back().button).c_str())->setFocus(Qt::TabFocusReason);
    Press(root, Qt::Key_Tab);
    ASSERT_TRUE(page->isAncestorOf(QApplication::focusWidget()))
        << "Tab went to " << QApplication::focusWidget()->objectName().toStdString();
    std::set<QWidget*> visited;
    for (int i = 0; i < 200 && page->isAncestorOf(QApplication::focusWidget()); ++i) {
      QWidget* at = QApplication::focusWidget();
      visited.insert(at);
      // In a group of options Tab stops at the lit one, as in a radio group.
      if (auto* option = qobject_cast<QAbstractButton*>(at); option && option->group() && option->group()->checkedButton()) {
        EXPECT_TRUE(option->isChecked()) << "Tab stopped at the unlit " << at->objectName().toStdString();
      }
      Press(root, Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "profile_combo");
    int reachable = 0;  // every control a Tab can reach was reached
    for (QWidget* w : page->findChildren<QWidget*>())
      reachable += (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisibleTo(root) && w->isEnabled();
    EXPECT_EQ(static_cast<int>(visited.size()), reachable);
    for (auto* option : page->findChildren<QAbstractButton*>()) {  // and every group of options has its stop
      if (option->group() && option->isChecked() && option->isVisibleTo(root) && option->isEnabled()) {
        EXPECT_TRUE(visited.count(option)) << "Tab never stops at " << option->objectName().toStdString();
      }
    }
  }
}

// A field of the recoil rows reached by Shift+Tab from below is scrolled into view, and a long
// profile name shows its start.
TEST(Gui, AFieldTheKeyboardReachesIsInViewAndShowsItsStart) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  ASSERT_TRUE(h.ShowActive());
  QWidget* root = gui->window().widget();
  AddFolderAndItem(gui, "gun", "AK", "Spray");
  ASSERT_TRUE(QTest::qWaitForWindowActive(root));
  Child(gui, "profile_combo")->setFocus(Qt::TabFocusReason);
  Press(root, Qt::Key_Backtab);
  QWidget* field = QApplication::focusWidget();
  ASSERT_NE(field, nullptr);
  auto* scroll = Child<QScrollArea>(gui, "zidan_scroll");
  ASSERT_TRUE(scroll->isAncestorOf(field)) << field->objectName().toStdString();
  const QRect shown(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << field->objectName().toStdString();

  auto* name = Child<QLineEdit>(gui, "edit_profile_name");
  name->setFocus(Qt::TabFocusReason);
  name->selectAll();
  QTest::keyClicks(name, "A profile name much longer than its field");
  Press(root, Qt::Key_Return);
  Child(gui, "profile_combo")->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(name->cursorPosition(), 0);
}

// Escape in the profile name drops what was typed; leaving the field then renames nothing.
TEST(Gui, EscapeInTheProfileNameDropsTheTyping) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  ASSERT_TRUE(h.ShowActive());
  QWidget* root = h.gui->window().widget();
  auto* name = Child<QLineEdit>(h.gui.get(), "edit_profile_name");
  name->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(name, "XYZ");
  Press(root, Qt::Key_Escape);
  EXPECT_EQ(name->text(), "Profile1");
  Press(root, Qt::Key_Tab);
  EXPECT_EQ(Child<QComboBox>(h.gui.get(), "profile_combo")->itemText(0), "Profile1");
}

// Ctrl+Z takes back a click on a page and Ctrl+Shift+Z makes it again: the store and the page
// both follow. In a text field with the focus the keys stay the field's own.
TEST(Gui, CtrlZTakesBackAClickAndCtrlShiftZMakesItAgain) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  ASSERT_TRUE(h.ShowActive());
  qt::GuiApp* gui = h.gui.get();
  QWidget* root = gui->window().widget();
  QTest::mouseClick(Child<QAbstractButton>(gui, "performance_btn"), Qt::LeftButton);
  const std::int32_t was = gui->store().CurrentProfile().dpi_index;
  const char* other = was == 3 ? "mouse_dpi_btn_5" : "mouse_dpi_btn_4";
  const std::int32_t chosen = was == 3 ? 4 : 3;
  const std::string lit_before = "mouse_dpi_btn_" + std::to_string(was + 1);
  QTest::mouseClick(Child<QAbstractButton>(gui, other), Qt::LeftButton);
  ASSERT_EQ(gui->store().CurrentProfile().dpi_index, chosen);

  Press(root, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(gui->store().CurrentProfile().dpi_index, was);
  EXPECT_TRUE(Child<QAbstractButton>(gui, lit_before.c_str())->isChecked());
  EXPECT_EQ(test::StoredContent(h.dir.path() / "Data").current().dpi_index, was);  // saved at once
  Press(root, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(gui->store().CurrentProfile().dpi_index, chosen);
  EXPECT_TRUE(Child<QAbstractButton>(gui, other)->isChecked());

  auto* name = Child<QLineEdit>(gui, "edit_profile_name");
  name->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(name, "XY");
  Press(root, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(name->text(), "Profile1");  // the field's own undo of its typing
  EXPECT_EQ(gui->store().CurrentProfile().dpi_index, chosen);
}

// A double-click on a picker's row chooses it, as a click and OK do.
TEST(Gui, ADoubleClickInAPickerChooses) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  AddFolderAndItem(gui, "macro", "Work", "One");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_insert_move"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(gui, "key_btn"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(gui, "button9_btn"), Qt::LeftButton);
  WhenModalOpens([](QWidget* picker) {
    auto* list = picker->findChild<QListWidget*>("macro_list");
    ASSERT_GT(list->count(), 0);
    const QPoint row = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    if (picker->isVisible()) picker->findChild<QAbstractButton*>("cancel_btn")->click();  // never left hanging
  });
  gui->main().OnMenuCommand("select_macro");
  EXPECT_EQ(gui->store().CurrentProfile().buttons[8].function, kFunctionMacro);
}

// File dialogs open in the user's documents (or home), never in the program's store folder, and
// then where the user last picked a file.
TEST(Gui, FileDialogsOpenInTheUsersFolders) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  test::TempDir elsewhere;
  std::vector<std::string> opened_in;
  const auto export_to = [&](std::optional<std::filesystem::path> file) {
    WhenModalOpens([&, file](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      opened_in.push_back(dialog->directory().absolutePath().toStdString());
      if (!file) return dialog->reject();
      dialog->selectFile(QString::fromStdString(file->string()));
      QMetaObject::invokeMethod(dialog, "accept");  // as the Save button does
    });
    gui->main().OnMenuCommand("export_profile");
  };
  export_to(elsewhere / "mine.pbin");
  export_to(std::nullopt);
  ASSERT_EQ(opened_in.size(), 2u);
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  EXPECT_EQ(opened_in[0], (QFileInfo(documents).isDir() ? documents : QDir::homePath()).toStdString());
  EXPECT_EQ(opened_in[1], std::filesystem::canonical(elsewhere.path()).string());
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "mine.pbin"));
}

// Ctrl+Tab and Ctrl+Shift+Tab go through the tabs round the ends, showing each tab's page.
TEST(Gui, CtrlTabGoesThroughTheTabs) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  ASSERT_TRUE(h.ShowActive());
  qt::GuiApp* gui = h.gui.get();
  QWidget* root = gui->window().widget();
  auto* pages = Child<QStackedWidget>(gui, "config_tab");
  const auto shown = [&] {
    for (const Tab& t : kTabs)
      if (Child<QAbstractButton>(gui, std::string(t.button).c_str())->isChecked()) return std::string(t.button);
    return std::string();
  };
  Press(root, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(shown(), "performance_btn");
  Press(root, Qt::Key_Tab, Qt::ControlModifier);
  Press(root, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(shown(), "macro_btn");
  EXPECT_EQ(pages->currentIndex(), kMacrosTab.config_page);
  Press(root, Qt::Key_Tab, Qt::ControlModifier);
  Press(root, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(shown(), "key_btn");
  Press(root, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(shown(), "gun_btn");
  EXPECT_EQ(pages->currentIndex(), kGunsTab.config_page);
}

// F1 opens the user guide from the skin's help folder, rendered, in a window that Escape closes;
// without the guide it says so instead of doing nothing.
TEST(Gui, F1OpensTheUserGuide) {
  Harness h;
  const std::filesystem::path res = h.CopySkin();
  ASSERT_TRUE(h.Start()) << h.error;
  QWidget* root = h.gui->window().widget();
  const auto f1_says = [&] {
    std::string shown;
    WhenModalOpens([&](QWidget* box) {
      shown = box->findChild<QLabel*>("label_string")->text().toStdString();
      box->findChild<QAbstractButton*>("ok_btn")->click();
    });
    EXPECT_TRUE(h.ShowActive());  // a message box before had the keyboard
    Press(root, Qt::Key_F1);
    return shown;
  };
  EXPECT_EQ(f1_says().rfind("The user guide is not installed", 0), 0u);
  std::filesystem::create_directory(res / "help");
  ASSERT_EQ(::mkfifo((res / "help" / "README.md").c_str(), 0600), 0);  // never opened: it would hold the window
  EXPECT_EQ(f1_says().rfind("The user guide is not installed", 0), 0u);
  std::filesystem::remove(res / "help" / "README.md");

  test::WriteText(res / "help" / "README.md", "# The guide\n\nPress **Apply** to write the profile.\n");
  ASSERT_TRUE(h.ShowActive());
  Press(root, Qt::Key_F1);
  auto* guide = root->findChild<QTextBrowser*>("help_window");
  ASSERT_NE(guide, nullptr);
  EXPECT_TRUE(guide->isVisible());
  EXPECT_TRUE(guide->isWindow());
  EXPECT_EQ(guide->toPlainText().toStdString(), "The guide\nPress Apply to write the profile.");
  QTest::keyClick(guide, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return root->findChild<QTextBrowser*>("help_window") == nullptr; }));
}

// Deleting a macro a button plays: the confirmation names the button, a note beside the tabs
// says what went, and its Undo brings back the macro and the button's binding, saved; a note
// whose change is no longer the last takes nothing back.
TEST(Gui, ADeletionsNoteTakesItBack) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  ASSERT_TRUE(h.ShowActive());
  qt::GuiApp* gui = h.gui.get();
  AddFolderAndItem(gui, "macro", "Work", "One");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_insert_move"), Qt::LeftButton);  // an empty macro plays nothing
  PickFirstItem("macro_combo", "macro_list");
  QTest::mouseClick(Child<QAbstractButton>(gui, "key_btn"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(gui, "button9_btn"), Qt::LeftButton);
  gui->main().OnMenuCommand("select_macro");
  const ButtonBinding bound = gui->store().CurrentProfile().buttons[8];
  ASSERT_EQ(bound.function, kFunctionMacro);
  auto* note = Child<QLabel>(gui, "note_label");  // the note's text ends in "…" where it has no room
  auto* undo = Child<QAbstractButton>(gui, "note_undo_btn");
  EXPECT_FALSE(note->isVisible());

  const auto delete_one = [&] {
    QTest::mouseClick(Child<QAbstractButton>(gui, "macro_btn"), Qt::LeftButton);
    auto* list = Child<QListWidget>(gui, "macro_list");
    if (list->count() > 0) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    std::string asked;
    WhenModalOpens([&](QWidget* box) {
      asked = box->findChild<QLabel*>("label_string")->text().toStdString();
      box->findChild<QAbstractButton*>("ok_btn")->click();
    });
    QTest::mouseClick(Child<QAbstractButton>(gui, "btn_delete_macro"), Qt::LeftButton);
    return asked;
  };
  EXPECT_EQ(delete_one(), "Delete the macro 'One'?\n\nThese buttons go back to their defaults:\n• 'Profile1', button 9");
  ASSERT_EQ(gui->store().macros.size(), 1u);
  EXPECT_NE(gui->store().CurrentProfile().buttons[8].function, kFunctionMacro);
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(undo->isVisible());
  EXPECT_EQ(note->text().toStdString(), "Deleted 'One'\n1 button reset");
  SaveShot(gui->window().widget(), "deleted_note.png");

  QTest::mouseClick(undo, Qt::LeftButton);
  EXPECT_FALSE(note->isVisible());
  ASSERT_EQ(gui->store().macros.size(), 2u);
  EXPECT_EQ(std::memcmp(&gui->store().CurrentProfile().buttons[8], &bound, sizeof bound), 0);
  EXPECT_EQ(test::StoredContent(h.dir.path() / "Data").current().buttons[8].function, kFunctionMacro);  // saved

  (void)delete_one();
  ASSERT_TRUE(undo->isVisible());
  AnswerName("Later");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_add_macro_floder"), Qt::LeftButton);  // a change since
  QTest::mouseClick(undo, Qt::LeftButton);
  EXPECT_FALSE(note->isVisible());
  EXPECT_EQ(gui->store().macros.size(), 2u) << "the folder stays and the macro stays deleted";
  EXPECT_NE(gui->store().CurrentProfile().buttons[8].function, kFunctionMacro);
}

// Another program's save is shown at once, except in the field the user is typing in: what was
// typed stays and is taken on Enter; a focused field nobody typed in follows the store.
TEST(Gui, AnotherProgramsSaveKeepsTheFieldBeingTyped) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  ASSERT_TRUE(h.ShowActive());
  QTest::mouseClick(Child<QAbstractButton>(gui, "performance_btn"), Qt::LeftButton);
  auto* typed = Child<QSpinBox>(gui, "mouse_dpi_entry_2");
  auto* other_level = Child<QSpinBox>(gui, "mouse_dpi_entry_3");
  typed->setFocus(Qt::TabFocusReason);
  typed->selectAll();
  QTest::keyClicks(typed, "1600");

  ConfigStore other(gui->store().data_dir(), h.settings);  // another program on the same store
  (void)other.LoadAll();
  const auto save_elsewhere = [&](int level, std::int32_t code) {
    ASSERT_TRUE(other.Commit(kProfilesFileBit, [&](ConfigStore& s) { s.CurrentProfile().dpi_value[level - 1] = code; }));
  };
  const auto figure = [&](std::int32_t code) { return static_cast<int>(DpiFigure(h.settings.sensor, code).value_or(-1)); };
  save_elsewhere(3, 59);
  EXPECT_TRUE(WaitFor([&] { return other_level->value() == figure(59); }));  // shown without polling
  save_elsewhere(2, 15);
  EXPECT_TRUE(WaitFor([&] { return gui->store().CurrentProfile().dpi_value[1] == 15; }));
  QTest::qWait(50);
  EXPECT_EQ(typed->text(), "1600");
  QTest::keyClick(typed, Qt::Key_Return);
  EXPECT_EQ(figure(gui->store().CurrentProfile().dpi_value[1]), 1600);

  EXPECT_TRUE(WaitFor([&] { return !gui->core().HasUnsaved(); }));  // else the window's save comes last
  save_elsewhere(2, 15);
  EXPECT_TRUE(WaitFor([&] { return typed->value() == figure(15); })) << typed->text().toStdString();
  EXPECT_TRUE(typed->hasFocus());
}

// A picker's list reached by Tab lights the item OK would take (Qt made it current, unlit).
TEST(Gui, APickersListReachedByTabShowsTheItemOkTakes) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  AddFolderAndItem(gui, "macro", "Work", "One");
  QTest::mouseClick(Child<QAbstractButton>(gui, "key_btn"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(gui, "button9_btn"), Qt::LeftButton);
  bool lit = false, ok_enabled = false;
  WhenModalOpens([&](QWidget* dialog) {
    auto* list = dialog->findChild<QListWidget*>("macro_list");
    list->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    lit = list->currentItem() && list->currentItem()->isSelected();
    ok_enabled = dialog->findChild<QAbstractButton*>("ok_btn")->isEnabled();
    Press(dialog, Qt::Key_Escape);
  });
  gui->main().OnMenuCommand("select_macro");
  EXPECT_TRUE(ok_enabled);
  EXPECT_TRUE(lit) << "OK would take an item that is not shown as chosen";
}

// The name dialog's OK waits for a name, so Enter on an empty field does not close it unheard.
TEST(Gui, TheNameDialogWaitsForAName) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  QTest::mouseClick(Child<QAbstractButton>(gui, "macro_btn"), Qt::LeftButton);
  bool empty_ok = true, named_ok = false, open_after_enter = false;
  WhenModalOpens([&](QWidget* dialog) {
    auto* ok = dialog->findChild<QAbstractButton*>("ok_btn");
    auto* edit = dialog->findChild<QLineEdit*>("edit_name");
    empty_ok = ok->isEnabled();
    QTest::keyClick(edit, Qt::Key_Return);
    open_after_enter = dialog->isVisible();
    QTest::keyClicks(edit, "Work");
    named_ok = ok->isEnabled();
    QTest::keyClick(edit, Qt::Key_Return);
  });
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_add_macro_floder"), Qt::LeftButton);
  EXPECT_FALSE(empty_ok);
  EXPECT_TRUE(open_after_enter);
  EXPECT_TRUE(named_ok);
  EXPECT_EQ(Child<QComboBox>(gui, "macro_combo")->currentText(), "Work");
}

// Every dialog: Enter is its OK and Escape its Cancel, typed at whatever has the focus when
// it opens; the title bar's × is never the default; typing starts in the first field.
TEST(Gui, EnterConfirmsAndEscapeCancelsEveryDialog) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  auto click = [gui](const char* name) { QTest::mouseClick(Child<QAbstractButton>(gui, name), Qt::LeftButton); };
  struct Case {
    const char* dialog;
    std::function<void()> open;
    const char* first_field;  // nullptr: not checked
  };
  const Case cases[] = {
      {"name", [&] { click("macro_btn"), click("btn_add_macro_floder"); }, "edit_name"},
      {"shortcut", [&] { click("key_btn"), click("button9_btn"), gui->main().OnMenuCommand("shortcut"); }, "check_flag_1"},
      {"fire click", [&] { click("button9_btn"), gui->main().OnMenuCommand("fire_click"); }, "edit_time"},
      {"colour picker", [&] { click("light_btn"), click("btn_fix_color"); }, nullptr},
      {"message box", [&] { click("btn_reset_profile"); }, nullptr},
  };
  for (const Case& c : cases) {
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
      int result = -1;
      bool ok_default = false, x_default = true;
      std::string focused;
      WhenModalOpens([&](QWidget* modal) {
        QObject::connect(static_cast<QDialog*>(modal), &QDialog::finished, [&](int r) { result = r; });
        ok_default = modal->findChild<QPushButton*>("ok_btn")->isDefault();
        auto* x = modal->findChild<QPushButton*>("exit_btn");
        x_default = x->isDefault() || x->autoDefault();
        if (modal->focusWidget()) focused = modal->focusWidget()->objectName().toStdString();
        if (key == Qt::Key_Return && std::string(c.dialog) == "name") {
          Press(modal, Qt::Key_G);
          Press(modal, Qt::Key_O);
        }
        if (key == Qt::Key_Return && std::string(c.dialog) == "shortcut") {  // OK waits for a key
          auto* edit = modal->findChild<QLineEdit*>("edit_key");
          QTest::mouseClick(edit, Qt::LeftButton);
          EXPECT_TRUE(WaitFor([edit] { return edit->hasFocus(); }));  // the capture starts with the focus
          QTest::keyClick(edit, Qt::Key_K);
          if (!modal->findChild<QAbstractButton*>("ok_btn")->isEnabled()) {
            ADD_FAILURE() << "the key field took no key";
            return static_cast<QDialog*>(modal)->reject();
          }
        }
        Press(modal, key);
      });
      c.open();
      EXPECT_EQ(result, key == Qt::Key_Return ? 1 : 0) << c.dialog << " key " << key;
      EXPECT_TRUE(ok_default) << c.dialog;
      EXPECT_FALSE(x_default) << c.dialog;
      if (c.first_field) {
        EXPECT_EQ(focused, c.first_field) << c.dialog;
      }
    }
  }
  ASSERT_EQ(gui->store().macros.size(), 1u);  // the name typed, then Enter
  EXPECT_EQ(ToUtf8(GetText(gui->store().macros[0].folder)), "go");

  // Enter presses the button the keyboard is on: Cancel reached by Tab cancels.
  int result = -1;
  WhenModalOpens([&](QWidget* modal) {
    QObject::connect(static_cast<QDialog*>(modal), &QDialog::finished, [&](int r) { result = r; });
    auto* cancel = modal->findChild<QPushButton*>("cancel_btn");
    EXPECT_TRUE(WaitFor([modal] { return modal->isActiveWindow(); }));  // keys reach it (slow under ASan)
    for (int tab = 0; tab < 8 && !cancel->hasFocus(); ++tab) {
      Press(modal, Qt::Key_Tab);
      QTest::qWait(20);
    }
    EXPECT_TRUE(cancel->hasFocus());
    Press(modal, Qt::Key_Return);
  });
  click("btn_reset_profile");
  EXPECT_EQ(result, 0);

  // A deletion's question has Cancel as its default: Enter keeps what it asks about.
  bool cancel_default = false;
  WhenModalOpens([&](QWidget* modal) {
    cancel_default = modal->findChild<QPushButton*>("cancel_btn")->isDefault();
    Press(modal, Qt::Key_Return);
  });
  click("macro_btn");
  click("btn_delete_macro_floder");
  EXPECT_TRUE(cancel_default);
  EXPECT_EQ(gui->store().macros.size(), 1u);
}

// The key field takes any key, Escape included, and Ctrl+Shift+F5 as F5 with Ctrl and Shift
// ticked. It takes one key or chord a focus: then Tab leaves it and Enter confirms, so the
// dialog is done by keyboard alone.
TEST(Gui, ShortcutDialogCapturesEscapeAndTheModifiersHeld) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  bool open_after_escape = false, left_by_tab = false;
  std::string after_escape;
  WhenModalOpens([&](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>("edit_key");
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([edit] { return edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_VolumeUp);  // no code on the mouse: refused, another awaited
    EXPECT_EQ(edit->text(), "This key cannot be stored in the mouse; press another");
    QTest::keyClick(edit, Qt::Key_Escape);
    QApplication::processEvents();
    open_after_escape = dialog->isVisible();
    after_escape = edit->text().toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    left_by_tab = !edit->hasFocus() && edit->text() == "Esc";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(WaitFor([edit] { return edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_Tab);  // passing through by the keyboard takes no key
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->text(), "Esc");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(WaitFor([edit] { return edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_Space);  // Space in it takes the next key
    QTest::keyClick(edit, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(dialog->findChild<QAbstractButton*>("check_flag_1")->isChecked());
    EXPECT_TRUE(dialog->findChild<QAbstractButton*>("check_flag_2")->isChecked());
    QTest::keyClick(edit, Qt::Key_Return);  // the chord is done: Enter is OK again
  });
  QTest::mouseClick(Child<QAbstractButton>(gui, "button9_btn"), Qt::LeftButton);
  gui->main().OnMenuCommand("shortcut");
  EXPECT_TRUE(open_after_escape);
  EXPECT_EQ(after_escape, "Esc");
  EXPECT_TRUE(left_by_tab);
  EXPECT_EQ(Child<QAbstractButton>(gui, "button9_btn")->text(), "Ctrl+Shift+F5");
}

// One level lit, always the stored one: after a restart, a click, a click on the lit one,
// a profile switch.
TEST(Gui, OptionGroupsAreExclusiveAfterRestartAndSwitch) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  h.gui->core().EditCurrentProfile([](ProfileRecord& p) { p.dpi_index = 2, p.report_rate_index = 2; });
  ASSERT_TRUE(h.gui->core().Flush());
  ASSERT_TRUE(h.Restart()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  QTest::mouseClick(Child<QAbstractButton>(gui, "performance_btn"), Qt::LeftButton);
  auto lit = [gui](const char* stem, int count) {
    std::vector<int> on;
    for (int i = 1; i <= count; ++i) {
      const std::string name = std::string(stem) + std::to_string(i);
      auto* b = gui->window().widget()->findChild<QAbstractButton*>(QString::fromStdString(name));
      if (b && b->isChecked()) on.push_back(i);
    }
    return on;
  };
  EXPECT_EQ(lit("mouse_dpi_btn_", 8), std::vector<int>{3});
  QTest::mouseClick(Child<QAbstractButton>(gui, "mouse_dpi_btn_1"), Qt::LeftButton);
  EXPECT_EQ(lit("mouse_dpi_btn_", 8), std::vector<int>{1});
  QTest::mouseClick(Child<QAbstractButton>(gui, "mouse_dpi_btn_1"), Qt::LeftButton);
  EXPECT_EQ(lit("mouse_dpi_btn_", 8), std::vector<int>{1});
  EXPECT_EQ(gui->store().CurrentProfile().dpi_index, 0);

  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_add_profile"), Qt::LeftButton);  // a fresh profile
  const int fresh = gui->store().CurrentProfile().dpi_index + 1;
  EXPECT_EQ(lit("mouse_dpi_btn_", 8), std::vector<int>{fresh});
  auto* combo = Child<QComboBox>(gui, "profile_combo");
  combo->setCurrentIndex(0);
  emit combo->activated(0);
  EXPECT_EQ(lit("mouse_dpi_btn_", 8), std::vector<int>{1});
  h.mouse->SimulateDpiLevel(5);  // switched on the mouse
  EXPECT_TRUE(WaitFor([&] { return lit("mouse_dpi_btn_", 8) == std::vector<int>{5}; }));
}

// A recording takes Space (the record button never does) and a click on the library waits
// until the recording stops; the list's row and the detail pane agree.
TEST(Gui, RecordingTakesSpaceAndTheLibraryWaits) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  AddFolderAndItem(gui, "macro", "Work", "One");
  AnswerName("Two");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_add_macro"), Qt::LeftButton);
  auto* record = Child<QAbstractButton>(gui, "btn_record");
  auto* library = Child<QListWidget>(gui, "macro_list");
  const int loaded_row = library->currentRow();

  record->setFocus();
  QTest::keyClick(record, Qt::Key_Space);  // starts it, like a click
  ASSERT_TRUE(record->isChecked());
  QTest::keyClick(record, Qt::Key_Space);  // recorded, not a press of the button
  EXPECT_TRUE(record->isChecked());
  const QRect other = library->visualItemRect(library->item(loaded_row == 0 ? 1 : 0));
  QTest::mouseClick(library->viewport(), Qt::LeftButton, {}, other.center());
  EXPECT_EQ(library->currentRow(), loaded_row);
  EXPECT_FALSE(Child(gui, "nav_bar")->isEnabled());
  QTest::mouseClick(record, Qt::LeftButton);  // stop
  EXPECT_FALSE(record->isChecked());
  EXPECT_TRUE(library->isEnabled());

  const MacroRecord& macro = gui->store().macros[static_cast<std::size_t>(gui->store().macros.size() - 1)];
  ASSERT_GE(macro.action_count, 2);
  EXPECT_EQ(macro.actions[0].code, 44);  // Space down, then up
  EXPECT_EQ(macro.actions[1].code, 44);
  auto* actions = Child<QListWidget>(gui, "macro_action_list");
  ASSERT_GE(actions->currentRow(), 0);
  EXPECT_EQ(actions->currentItem()->text().toStdString().find("Space"), 0u);
  EXPECT_TRUE(actions->currentItem()->isSelected());

  // By keyboard alone: Space starts, Pause stops (and is not recorded).
  const int before = macro.action_count;
  record->setFocus();
  QTest::keyClick(record, Qt::Key_Space);
  ASSERT_TRUE(record->isChecked());
  auto* usage = Child<QLabel>(gui, "macro_block_label");
  EXPECT_TRUE(usage->text().contains("The Pause key stops the recording")) << usage->text().toStdString();
  QTest::keyClick(record, Qt::Key_A);
  QTest::keyClick(record, Qt::Key_Pause);
  EXPECT_FALSE(record->isChecked());
  EXPECT_EQ(macro.action_count, before + 2);
  EXPECT_FALSE(usage->text().contains("Pause"));
}

// The settings button opens the settings: the shipped languages, start at login written as an
// autostart entry, the language kept in the settings file.
TEST(Gui, SettingsDialogKeepsLanguageAndStartAtLogin) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  std::vector<std::string> languages;
  WhenModalOpens([&](QWidget* dialog) {
    auto* combo = dialog->findChild<QComboBox*>("language_combo");
    for (int i = 0; i < combo->count(); ++i) languages.push_back(combo->itemText(i).toStdString());
    auto* hidden = dialog->findChild<QAbstractButton*>("start_hidden_checkbox");
    EXPECT_FALSE(hidden->isEnabled());
    QTest::mouseClick(dialog->findChild<QAbstractButton*>("autostart_checkbox"), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(hidden->isEnabled());
    QTest::mouseClick(hidden, Qt::LeftButton, {}, QPoint(8, 8));
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);  // English
    QTest::keyClick(combo, Qt::Key_Down);  // Deutsch
    SaveShot(dialog, "settings_dialog.png");
    Press(dialog, Qt::Key_Return);
  });
  QTest::mouseClick(Child<QAbstractButton>(h.gui.get(), "setting_btn"), Qt::LeftButton);
  ASSERT_EQ(languages.size(), 4u);
  EXPECT_EQ(languages[1], "English");
  EXPECT_EQ(languages[2], "Deutsch");
  const AutostartState autostart = ReadAutostart(h.dir.path() / "autostart" / "mousewright.desktop");
  EXPECT_TRUE(autostart.enabled);
  EXPECT_TRUE(autostart.hidden);
  EXPECT_EQ(qt::StoredLanguage(h.dir.path() / "settings.conf"), "de");

  WhenModalOpens([](QWidget* dialog) {
    QTest::mouseClick(dialog->findChild<QAbstractButton*>("autostart_checkbox"), Qt::LeftButton, {}, QPoint(8, 8));  // off
    Press(dialog, Qt::Key_Escape);
  });
  QTest::mouseClick(Child<QAbstractButton>(h.gui.get(), "setting_btn"), Qt::LeftButton);
  EXPECT_TRUE(ReadAutostart(h.dir.path() / "autostart" / "mousewright.desktop").enabled);  // cancelled
}

// The event loop until the program ends it: its exit code, or 7 when it stayed for ten seconds.
int RunUntilTheProgramEnds() {
  QTimer stayed;  // stopped after, so it cannot end a later test's loop
  stayed.setSingleShot(true);
  QObject::connect(&stayed, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  stayed.start(10000);
  const int code = QApplication::exec();
  stayed.stop();
  return code;
}

// Exit from the tray menu ends the program, also while the window is shown.
TEST(Gui, TrayExitEndsTheProgramWithTheWindowShown) {
  Harness h;
  h.tray = true;
  ASSERT_TRUE(h.Start()) << h.error;
  ASSERT_TRUE(h.gui->window().widget()->isVisible());
  QAction* exit = h.gui->tray_menu()->findChild<QAction*>("exit");
  ASSERT_NE(exit, nullptr);
  QTimer::singleShot(0, exit, &QAction::trigger);
  EXPECT_EQ(RunUntilTheProgramEnds(), 0);
}

// Ctrl+Q in the window ends the program even where a tray would keep it.
TEST(Gui, CtrlQEndsTheProgram) {
  Harness h;
  h.tray = true;
  ASSERT_TRUE(h.Start()) << h.error;
  ASSERT_TRUE(h.ShowActive());
  QWidget* root = h.gui->window().widget();
  QTimer::singleShot(0, root, [root] { Press(root, Qt::Key_Q, Qt::ControlModifier); });
  EXPECT_EQ(RunUntilTheProgramEnds(), 0);
}

// The settings dialog's Quit ends the program: a way out where no tray shows a menu.
TEST(Gui, TheSettingsDialogsQuitEndsTheProgram) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  WhenModalOpens([](QWidget* dialog) { dialog->findChild<QAbstractButton*>("quit_btn")->click(); });
  QTimer::singleShot(0, [gui = h.gui.get()] { QTest::mouseClick(Child<QAbstractButton>(gui, "setting_btn"), Qt::LeftButton); });
  EXPECT_EQ(RunUntilTheProgramEnds(), 0);
}

// A description with problems is told at start, in the user's language, with what is assumed.
TEST(Gui, DescriptionProblemsAreToldAtStart) {
  Harness h;
  h.settings = ReadDeviceSettings(IniFile::FromText("[Default]\nVID=1209\nPID=4d57\nSensor=4242\nDistance=0\n"));
  std::string shown;
  WhenModalOpens([&](QWidget* box) {
    shown = box->findChild<QLabel*>("label_string")->text().toStdString();
    box->findChild<QAbstractButton*>("ok_btn")->click();
  });
  ASSERT_TRUE(h.Start()) << h.error;
  EXPECT_TRUE(WaitFor([&] { return !shown.empty(); }));
  EXPECT_NE(shown.find("Data.ini has problems"), std::string::npos) << shown;
  EXPECT_NE(shown.find("It names sensor 4242, which this program does not know"), std::string::npos) << shown;
  EXPECT_NE(shown.find("It has no [BUTTON] section"), std::string::npos) << shown;
}

// Damage the reads do not meet (an index) is found by the whole-file check the window runs once
// it shows: the window says so, keeps a copy and goes on with what was recovered.
TEST(Gui, ADamagedStoreFoundAfterTheStartIsRecoveredAndTold) {
  Harness h;
  const std::filesystem::path data = h.dir.path() / "Data";
  {
    ConfigStore first(data, h.settings);
    (void)first.Open();
  }
  const std::filesystem::path db = data / kStoreDatabaseFile;
  std::int64_t page = 0;
  {
    auto opened = Database::Open(db, Database::Mode::kReadOnly);
    ASSERT_TRUE(opened) << opened.error();
    auto root = opened->QueryInt("SELECT rootpage FROM sqlite_master WHERE name = 'buttons_gun'");
    ASSERT_TRUE(root) << root.error();
    page = *root;
  }
  {
    std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * 4096 + 8);  // past the page header's type byte: a broken cell index
    const std::string garbage(512, '\x7f');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  std::string shown;
  WhenModalOpens([&](QWidget* box) {
    shown = box->findChild<QLabel*>("label_string")->text().toStdString();
    box->findChild<QAbstractButton*>("ok_btn")->click();
  });
  ASSERT_TRUE(h.Start()) << h.error;
  ASSERT_TRUE(h.ShowActive());
  EXPECT_TRUE(WaitFor([&] { return !shown.empty(); }));
  EXPECT_NE(shown.find("was damaged"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Recovered 1 profiles"), std::string::npos) << shown;
  bool copied = false;
  for (const auto& entry : std::filesystem::directory_iterator(data))
    copied |= entry.path().filename().string().starts_with("mousewright.db.damaged-");
  EXPECT_TRUE(copied);
  EXPECT_EQ(h.gui->store().profiles.size(), 1u);
}

// A store that cannot be read opens a window that says why and shows nothing else: no page, no
// made-up profile, nothing that could change or replace the store.
TEST(Gui, AStoreThatCannotBeReadOpensAWindowSayingWhy) {
  Harness h;
  const std::filesystem::path db = h.dir.path() / "Data" / kStoreDatabaseFile;
  std::filesystem::create_directories(db.parent_path());
  ASSERT_EQ(::mkfifo(db.c_str(), 0600), 0);
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  QWidget* root = gui->window().widget();
  EXPECT_TRUE(WaitFor([root] { return root->isVisible(); }));
  auto* reason = root->findChild<QLabel*>("store_unavailable_label");
  ASSERT_NE(reason, nullptr);
  EXPECT_TRUE(reason->isVisible());
  EXPECT_NE(reason->text().toStdString().find("not a regular file"), std::string::npos) << reason->text().toStdString();
  EXPECT_FALSE(root->findChild<QWidget*>("config_tab")->isVisible());
  EXPECT_FALSE(root->findChild<QWidget*>("nav_bar")->isVisible());
  EXPECT_TRUE(gui->store().profiles.empty());
  gui->OnShowRequest();  // a second start asks it to show itself
  gui->FlushEdits();
  struct stat st {};
  ASSERT_EQ(::lstat(db.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A skin whose look cannot be read says so as what it is, not as repaired settings.
TEST(Gui, ASkinThatCannotBeReadIsToldAsSuch) {
  Harness h;
  const std::filesystem::path res = h.CopySkin();
  std::filesystem::remove(res / "style.qss");
  std::filesystem::create_directory(res / "style.qss");
  std::string shown;
  WhenModalOpens([&](QWidget* box) {
    shown = box->findChild<QLabel*>("label_string")->text().toStdString();
    box->findChild<QAbstractButton*>("ok_btn")->click();
  });
  ASSERT_TRUE(h.Start()) << h.error;
  EXPECT_TRUE(WaitFor([&] { return !shown.empty(); }));
  EXPECT_EQ(shown.rfind("The window's look could not be loaded", 0), 0u) << shown;
  EXPECT_NE(shown.find("style.qss is not a regular file but a folder"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("saved settings"), std::string::npos) << shown;
}

// A menu file that is a FIFO (or huge) is refused, not waited on: the start and a pop-up
// menu go on, each saying which file it could not read.
TEST(Gui, AMenuFileThatIsAFifoDoesNotStallTheWindow) {
  Harness h;
  h.tray = true;
  const std::filesystem::path res = h.CopySkin();
  for (const char* menu : {"traymenu.xml", "profilemenu.xml"}) {
    std::filesystem::remove(res / menu);
    ASSERT_EQ(mkfifo((res / menu).c_str(), 0600), 0);
  }
  testing::internal::CaptureStderr();
  const bool started = h.Start();
  if (started) Child<QAbstractButton>(h.gui.get(), "btn_menu_profile")->click();
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(started) << h.error;
  EXPECT_NE(said.find("traymenu.xml is not a regular file"), std::string::npos) << said;
  EXPECT_NE(said.find("profilemenu.xml is not a regular file"), std::string::npos) << said;
}

// The permission problem opens a message with the udev commands, whole and selectable.
TEST(Gui, APermissionProblemShowsTheFixInFull) {
  Harness h;
  h.denied = true;
  std::string shown;
  bool whole = false, selectable = false;
  WhenModalOpens([&](QWidget* box) {
    auto* label = box->findChild<QLabel*>("label_string");
    shown = label->text().toStdString();
    int widest = 0;
    for (const QString& line : label->text().split('\n'))
      if (line.startsWith("sudo ")) widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    whole = label->width() >= widest && label->height() >= label->heightForWidth(label->width());
    selectable = label->textInteractionFlags() & Qt::TextSelectableByMouse;
    SaveShot(box, "permission_message.png");
    box->findChild<QAbstractButton*>("ok_btn")->click();
  });
  ASSERT_TRUE(h.Start()) << h.error;
  EXPECT_TRUE(WaitFor([&] { return !shown.empty(); }));
  EXPECT_NE(shown.find("may not open it"), std::string::npos) << shown;
  EXPECT_NE(shown.find("sudo udevadm trigger --subsystem-match=hidraw"), std::string::npos) << shown;
  EXPECT_TRUE(whole);
  EXPECT_TRUE(selectable);
}

// The second start asks the first to show itself, says so, and ends with 1.
TEST(Gui, SecondStartEndsWithOne) {
  test::TempDir runtime;
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  const std::string env_runtime = "XDG_RUNTIME_DIR=" + runtime.path().string();
  std::vector<std::string> env_strings = {env_runtime, "QT_QPA_PLATFORM=offscreen", "MOUSEWRIGHT_DEVICE=emulator",
                                          "HOME=" + runtime.path().string()};
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = MOUSEWRIGHT_PATH;
  char* argv[] = {program.data(), nullptr};

  pid_t first = 0;
  ASSERT_EQ(posix_spawn(&first, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  qt::SingleInstance probe(QString::fromStdString((runtime.path() / "mousewright").string()));
  bool running = false;
  for (int i = 0; i < 200 && !running; ++i) {
    QTest::qWait(50);
    running = std::filesystem::exists(runtime.path() / "mousewright" / "socket");
  }
  ASSERT_TRUE(running);
  EXPECT_EQ(probe.Acquire(), qt::SingleInstance::Outcome::kAnotherRuns);  // the lock is held
  EXPECT_EQ(std::filesystem::status(runtime.path() / "mousewright").permissions(), std::filesystem::perms::owner_all);

  pid_t second = 0;
  const std::string said_file = (runtime.path() / "second.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, said_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(posix_spawn(&second, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream said_stream(said_file);
  const std::string said((std::istreambuf_iterator<char>(said_stream)), std::istreambuf_iterator<char>());
  EXPECT_EQ(said, "mousewright: already running; its window was asked to come to the front\n");

  ::kill(first, SIGTERM);  // ends through the event loop, saving on the way
  ::waitpid(first, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(SingleInstance, OnlyAPrivateFolderOfThisUserIsUsed) {
  test::TempDir dir;
  const auto folder = dir.path() / "mousewright";
  const QString q = QString::fromStdString(folder.string());
  {
    qt::SingleInstance made(q);  // created with mode 0700
    EXPECT_EQ(made.Acquire(), qt::SingleInstance::Outcome::kThisRuns) << made.error().toStdString();
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
  }
  // A lock file left behind by a process that is gone never blocks a start.
  EXPECT_TRUE(std::filesystem::exists(folder / "lock"));
  {
    qt::SingleInstance again(q);
    EXPECT_EQ(again.Acquire(), qt::SingleInstance::Outcome::kThisRuns);
  }
  // A folder others may enter, or a link planted in its place, is refused with the reason.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  qt::SingleInstance open(q);
  EXPECT_EQ(open.Acquire(), qt::SingleInstance::Outcome::kRefused);
  EXPECT_TRUE(open.error().contains("0700")) << open.error().toStdString();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory_symlink(dir.path(), folder);
  qt::SingleInstance link(q);
  EXPECT_EQ(link.Acquire(), qt::SingleInstance::Outcome::kRefused);
}

// A second start's request reaches the running one; one who connects and says nothing is let go.
std::vector<QString> g_qt_messages;

TEST(SingleInstance, ASecondStartAsksTheRunningOneToShow) {
  g_qt_messages.clear();
  const QtMessageHandler before =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { g_qt_messages.push_back(text); });
  test::TempDir dir;
  const QString folder = QString::fromStdString((dir.path() / "mousewright").string());
  qt::SingleInstance running(folder);
  ASSERT_EQ(running.Acquire(), qt::SingleInstance::Outcome::kThisRuns);
  int shown = 0;
  std::vector<QString> tokens;
  running.OnShowRequest([&](const QString& token) { ++shown, tokens.push_back(token); });

  qt::SingleInstance second(folder);
  EXPECT_EQ(second.Acquire(), qt::SingleInstance::Outcome::kAnotherRuns);
  ASSERT_TRUE(second.AskRunningToShow());
  EXPECT_TRUE(QTest::qWaitFor([&shown] { return shown == 1; }, 2000));
  // The launcher's activation token is handed on; what is not a token is not.
  const QString token = QStringLiteral("sway-1a2b3c-Mousewright_TIME12345");
  ASSERT_TRUE(second.AskRunningToShow(token));
  EXPECT_TRUE(QTest::qWaitFor([&shown] { return shown == 2; }, 2000));
  ASSERT_TRUE(second.AskRunningToShow(QStringLiteral("two words\nshow evil")));
  EXPECT_TRUE(QTest::qWaitFor([&shown] { return shown == 3; }, 2000));
  EXPECT_EQ(tokens, (std::vector<QString>{QString(), token, QString()}));

  const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir.path() / "mousewright" / "socket").string();
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(silent);
  QTest::qWait(50);
  EXPECT_EQ(shown, 3);

  // With no one running, there is no one to ask.
  test::TempDir empty;
  qt::SingleInstance alone(QString::fromStdString((empty.path() / "mousewright").string()));
  EXPECT_FALSE(alone.AskRunningToShow());
  qInstallMessageHandler(before);
  EXPECT_TRUE(g_qt_messages.empty()) << g_qt_messages.front().toStdString();  // no closed socket left watched
}

// The program itself, offscreen against the emulator in a scratch home, from start until a
// moment after its first frame (the device sync and firmware read done): what it printed.
struct ProgramRun {
  int status = -1;
  std::string err;
  bool painted = false;
};

ProgramRun RunProgramToFirstFrame(std::vector<std::string> args) {
  test::TempDir home;
  std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all);
  const std::filesystem::path shot = home.path() / "shot.png";
  const std::filesystem::path err = home.path() / "stderr.txt";
  std::vector<std::string> env_strings = {"QT_QPA_PLATFORM=offscreen", "MOUSEWRIGHT_DEVICE=emulator",
                                          "HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string(),
                                          "MOUSEWRIGHT_SCREENSHOT=" + shot.string()};
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = MOUSEWRIGHT_PATH;
  std::vector<char*> argv = {program.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ProgramRun run;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  ::waitpid(pid, &run.status, 0);
  std::ifstream in(err);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  run.painted = std::filesystem::exists(shot);
  return run;
}

TEST(Gui, ANormalStartPrintsNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // --verbose says what the firmware check read, and is no reason to start in the tray.
  const Case cases[] = {
      {{}, ""},
      {{"--verbose"}, "mousewright: firmware 01.00, expected 01.00\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgramToFirstFrame(c.args);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_TRUE(run.painted) << c.err;
    EXPECT_EQ(run.err, c.err);
  }
}

// A start that cannot go on shows why in a message box; SIGTERM (a logout, a service manager)
// still ends it at once, where it used to spin on the signal pipe with the box open.
TEST(Gui, ATerminateSignalEndsAFailedStartsMessage) {
  test::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  const std::filesystem::path program = dir.path() / "mousewright";  // no skin folder beside it
  std::filesystem::copy_file(MOUSEWRIGHT_PATH, program);
  const std::filesystem::path err = dir.path() / "stderr.txt";
  std::vector<std::string> env_strings = {"QT_QPA_PLATFORM=offscreen", "MOUSEWRIGHT_DEVICE=emulator",
                                          "HOME=" + dir.path().string(), "XDG_RUNTIME_DIR=" + dir.path().string()};
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  auto said = [&err] {
    std::ifstream in(err);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !said().empty(); }, 10000));
  QTest::qWait(200);  // the box is open
  ::kill(pid, SIGTERM);
  int status = 0;
  const bool ended = QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 5000);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended) << said();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

// What the first tab does not need stays out of the process: the desktop's settings library
// until the pointer settings are used, and Qt Quick (which a Designer plugin would bring).
TEST(Gui, StartLoadsNoLibraryTheWindowDoesNotUse) {
  const auto mapped = [] {
    std::ifstream maps("/proc/self/maps");
    return std::string(std::istreambuf_iterator<char>(maps), {});
  };
  // Another test in this process (a file dialog) may have loaded some already: only what the
  // start loads counts.
  const std::string before = mapped();
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  QTest::qWait(100);
  const std::string after = mapped();
  for (const char* library : {"libgio-2.0", "libQt6Quick", "libQt6Qml", "libQt6Network", "imageformats/libqgif", "imageformats/libqjpeg"})
    if (before.find(library) == std::string::npos) {
      EXPECT_EQ(after.find(library), std::string::npos) << library;
    }
}

}  // namespace
}  // namespace mw

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
