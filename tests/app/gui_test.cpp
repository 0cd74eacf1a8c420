// The real Qt program, offscreen, against the emulated mouse: start, switch tabs, apply.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTest>
#include <sys/wait.h>
#include <spawn.h>

#include "platform/emulator/mouse_emulator.h"
#include "platform/qt/gui_app.h"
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

TEST(Gui, StartSwitchTabsAndApply) {
  test::TempDir dir;
  qt::GuiOptions options;
  options.location = StoreLocationInFolder(dir.path());
  options.location.res_dir = RES_DIR;
  options.settings = test::ShippedSettings();
  auto mouse = std::make_unique<MouseEmulator>();
  MouseEmulator* emulated = mouse.get();
  options.bridge = std::move(mouse);
  options.pointer = std::make_unique<NoPointer>();
  options.use_tray = false;
  test::WriteBytes(options.location.template_path, EncodeToBytes(test::DefaultProfile()));

  QString error;
  auto gui = qt::GuiApp::Create(std::move(options), &error);
  ASSERT_TRUE(gui) << error.toStdString();
  gui->Start();
  QWidget* root = gui->window().widget();
  EXPECT_TRUE(root->isVisible());
  EXPECT_EQ(root->size(), QSize(800, 572));
  EXPECT_TRUE(root->windowTitle().contains("(emulated mouse)"));

  QTest::mouseClick(Child<QAbstractButton>(*gui, "performance_btn"), Qt::LeftButton);
  EXPECT_EQ(Child<QStackedWidget>(*gui, "main_tab")->currentIndex(), 1);
  QTest::mouseClick(Child<QAbstractButton>(*gui, "macro_btn"), Qt::LeftButton);
  EXPECT_EQ(Child<QStackedWidget>(*gui, "config_tab")->currentIndex(), 1);

  {
    std::lock_guard lock(gui->store().mutex());
    gui->store().CurrentProfile().dpi_index = 6;
    gui->store().CurrentProfile().light_mode = 2;
  }
  QTest::mouseClick(Child<QAbstractButton>(*gui, "btn_apply"), Qt::LeftButton);
  EXPECT_TRUE(Child(*gui, "ring_ver")->isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(!Child(*gui, "ring_ver")->isVisible(), 10000);
  EXPECT_EQ(emulated->state().dpi_slot, 7);
  EXPECT_EQ(emulated->state().light_mode, 2);
  EXPECT_EQ(emulated->state().finish_commands, 1);
  EXPECT_EQ(emulated->state().protocol_errors, 0);
}

// The second start of the real program asks the first to show itself and ends with 1.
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

}  // namespace
}  // namespace mw

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
