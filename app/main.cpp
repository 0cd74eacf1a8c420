// mousewright: the windowed program.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "config/store_location.h"
#include "platform/hid/bridge_factory.h"
#include "platform/pointer/gsettings_pointer.h"
#include "platform/qt/gui_app.h"
#include "platform/qt/single_instance.h"

namespace {

// Development hooks for screenshots and the start-up benchmark: save the shown window as a
// PNG and/or end as soon as it is on screen.
void ScheduleDevelopmentHooks(mw::qt::GuiApp& gui) {
  const char* screenshot = std::getenv("MOUSEWRIGHT_SCREENSHOT");
  const char* exit_when_shown = std::getenv("MOUSEWRIGHT_EXIT_WHEN_SHOWN");
  if (!screenshot && !exit_when_shown) return;
  QTimer::singleShot(screenshot ? 400 : 0, [&gui, screenshot] {
    if (screenshot) gui.window().widget()->grab().save(QString::fromLocal8Bit(screenshot));
    QApplication::quit();
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("mousewright");
  // Any argument starts the program hidden in the tray; there are no other options.
  const bool start_hidden = argc > 1;

  mw::qt::SingleInstance instance;
  if (!instance.Acquire()) {
    if (!instance.AskRunningToShow()) std::fputs("mousewright: already running, but it did not answer\n", stderr);
    return 1;
  }

  mw::qt::GuiOptions options;
  options.location = mw::ResolveStoreLocation(mw::ExecutableDir(), mw::UserDirsFromEnvironment());
  options.settings = mw::ReadDeviceSettings(mw::IniFile::Load(options.location.ini_path));
  auto bridge = mw::CreateBridgeFromEnvironment(options.settings);
  if (!bridge) {
    std::fprintf(stderr, "mousewright: %s\n", bridge.error().c_str());
    return 2;
  }
  options.bridge = std::move(bridge).value();
  options.pointer = std::make_unique<mw::GSettingsPointer>();
  options.start_hidden = start_hidden;

  QString error;
  auto gui = mw::qt::GuiApp::Create(std::move(options), &error);
  if (!gui) {
    std::fprintf(stderr, "mousewright: %s\n", qPrintable(error));
    return 2;
  }
  instance.OnShowRequest([&gui] { gui->main().OnShowRequest(); });
  if (!gui->Start()) return 0;  // the firmware tool took over
  ScheduleDevelopmentHooks(*gui);
  return app.exec();
}
