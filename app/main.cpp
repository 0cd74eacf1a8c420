// mousewright: the windowed program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "config/store_location.h"
#include "platform/hid/bridge_factory.h"
#include "platform/pointer/gsettings_pointer.h"
#include "platform/qt/gui_app.h"
#include "platform/qt/shown_hook.h"
#include "platform/qt/single_instance.h"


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
  mw::qt::InstallShownHook(gui->window().widget());
  gui->Start();
  return app.exec();
}
