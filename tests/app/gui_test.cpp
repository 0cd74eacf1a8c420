// The real Qt program, offscreen, against the emulated mouse: start, switch tabs, apply.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "platform/emulator/mouse_emulator.h"
#include "app/qt/gui_app.h"
#include "platform/qt/single_instance.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

extern char** environ;

namespace mw {
namespace {

class NoPointer : public PointerSystem {
 public:
  bool SetDoubleClickTime(int) override { return true; }
  bool SetAcceleration(bool) override { return true; }
  bool SetSpeed(int) override { return true; }
  bool SetWheelScrollLines(int) override { return true; }
};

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
struct Harness {
  bool Start() {
    qt::GuiOptions options;
    options.location = StoreLocationInFolder(dir.path());
    options.location.res_dir = RES_DIR;
    options.settings = settings;
    options.device_file = dir.path() / "Data.ini";
    auto emulator = denied ? std::make_unique<DeniedMouse>() : std::make_unique<MouseEmulator>();
    mouse = emulator.get();
    options.bridge = std::move(emulator);
    options.pointer = std::make_unique<NoPointer>();
    options.use_tray = false;
    test::WriteBytes(options.location.template_path, EncodeToBytes(test::DefaultProfile()));
    QString why;
    gui = qt::GuiApp::Create(std::move(options), &why);
    error = why.toStdString();
    if (gui) gui->Start();
    return gui != nullptr;
  }
  test::TempDir dir;
  std::unique_ptr<qt::GuiApp> gui;
  MouseEmulator* mouse = nullptr;
  bool denied = false;
  DeviceSettings settings = test::ShippedSettings();
  std::string error;
};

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
    std::lock_guard lock(gui->store().mutex());
    gui->store().CurrentProfile().dpi_index = 6;
    gui->store().CurrentProfile().light_mode = 2;
  }
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_apply"), Qt::LeftButton);
  EXPECT_TRUE(Child(gui, "ring_ver")->isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(!Child(gui, "ring_ver")->isVisible(), 10000);
  EXPECT_EQ(emulated->state().dpi_slot, 7);
  EXPECT_EQ(emulated->state().light_mode, 2);
  EXPECT_EQ(emulated->state().finish_commands, 1);
  EXPECT_EQ(emulated->state().protocol_errors, 0);
}

// A modal dialog is driven from a timer, the way a user would act while it is open.
void WhenModalOpens(std::function<void(QWidget*)> act) {
  QTimer::singleShot(50, [act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal) act(modal);
  });
}

// Answers the library's name dialog with `name`.
void AnswerName(const char* name) {
  WhenModalOpens([name](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("edit_name")->setText(name);
    dialog->findChild<QAbstractButton*>("ok_btn")->click();
  });
}

// Picks the first item of the first folder in a macro or gun picker.
void PickFirstItem(const char* combo_name, const char* list_name) {
  WhenModalOpens([combo_name, list_name](QWidget* picker) {
    QTest::qWait(150);  // the picker restores its selection on its first tick
    auto* combo = picker->findChild<QComboBox*>(combo_name);
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    picker->findChild<QListWidget*>(list_name)->setCurrentRow(0);
    picker->findChild<QAbstractButton*>("ok_btn")->click();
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

TEST(Gui, BuildARecoilPatternAndGiveItToAButton) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  qt::GuiApp* gui = h.gui.get();
  MouseEmulator* emulated = h.mouse;
  // A macro first, through the macro tab: a folder, a macro, two mouse moves.
  QTest::mouseClick(Child<QAbstractButton>(gui, "macro_btn"), Qt::LeftButton);
  AnswerName("Games");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_add_macro_floder"), Qt::LeftButton);
  AnswerName("Strafe");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_add_macro"), Qt::LeftButton);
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
  QTest::mouseClick(Child<QAbstractButton>(gui, "macro_btn"), Qt::LeftButton);
  AnswerName("Work");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_add_macro_floder"), Qt::LeftButton);
  AnswerName("Hello");
  QTest::mouseClick(Child<QAbstractButton>(gui, "btn_add_macro"), Qt::LeftButton);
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
  QTest::qWait(400);
  EXPECT_NE(shown.find("Data.ini has problems"), std::string::npos) << shown;
  EXPECT_NE(shown.find("It names sensor 4242, which this program does not know"), std::string::npos) << shown;
  EXPECT_NE(shown.find("It has no [BUTTON] section"), std::string::npos) << shown;
}

// The second start of the real program asks the first to show itself and ends with 1.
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
  QTest::qWait(400);
  EXPECT_NE(shown.find("may not open it"), std::string::npos) << shown;
  EXPECT_NE(shown.find("sudo udevadm trigger --subsystem-match=hidraw"), std::string::npos) << shown;
  EXPECT_TRUE(whole);
  EXPECT_TRUE(selectable);
}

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
  qt::SingleInstance probe(QString::fromStdString(runtime.path().string()));
  bool running = false;
  for (int i = 0; i < 200 && !running; ++i) {
    QTest::qWait(50);
    running = std::filesystem::exists(runtime.path() / ("mousewright-" + std::to_string(::getuid()) + ".socket"));
  }
  ASSERT_TRUE(running);
  EXPECT_FALSE(probe.Acquire());  // the lock is held

  pid_t second = 0;
  ASSERT_EQ(posix_spawn(&second, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);

  ::kill(first, SIGTERM);
  ::waitpid(first, &status, 0);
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

// What the first tab does not need stays out of the process: the desktop's settings library
// until the pointer settings are used, and Qt Quick (which a Designer plugin would bring).
TEST(Gui, StartLoadsNoLibraryTheWindowDoesNotUse) {
  Harness h;
  ASSERT_TRUE(h.Start()) << h.error;
  QTest::qWait(100);
  std::ifstream maps("/proc/self/maps");
  const std::string mapped(std::istreambuf_iterator<char>(maps), {});
  for (const char* library : {"libgio-2.0", "libQt6Quick", "libQt6Qml"})
    EXPECT_EQ(mapped.find(library), std::string::npos) << library;
}

}  // namespace
}  // namespace mw

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
