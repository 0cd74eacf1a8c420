// mousewright: the windowed program.
#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <fontconfig/fontconfig.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <thread>

#include "core/app_core.h"
#include "platform/autostart.h"
#include "platform/diagnostics.h"
#include "platform/pointer/gsettings_pointer.h"
#include "app/qt/gui_app.h"
#include "platform/qt/shown_hook.h"
#include "platform/qt/single_instance.h"
#include "platform/qt/skin.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

void OnTerminate(int) {
  const char byte = 1;
  (void)!::write(g_signal_pipe[1], &byte, 1);  // all a signal handler may do; the loop quits
}

// SIGTERM and SIGINT end the program through its event loop, so the edits not yet written
// are saved on the way out like at any other exit.
void QuitOnTerminateSignals(QApplication& app) {
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char bytes[16];
    while (::read(g_signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    // exit(), not quit(): quit() does nothing before the main loop runs (a start-up message
    // box stays open) and asks the windows to close, which the main window answers by going
    // to the tray. exit() ends every running loop; what is unsaved is written on the way out.
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

// A start that cannot go on is told in a window as well, not only on a terminal nobody sees.
int FailToStart(const QString& why) {
  std::fprintf(stderr, "mousewright: %s\n", qPrintable(why));
  QMessageBox::critical(nullptr, QStringLiteral("Mousewright"), why);
  return 2;
}

// --verbose (or MOUSEWRIGHT_VERBOSE=1): debug lines on stderr.
bool IsVerboseFlag(const char* arg) { return std::strcmp(arg, "--verbose") == 0; }

}  // namespace

int main(int argc, char** argv) {
  mw::StartupMark("main");
  // Set while this is the only thread: debug output is read from the environment.
  if (std::any_of(argv + 1, argv + argc, IsVerboseFlag)) ::setenv("MOUSEWRIGHT_VERBOSE", "1", 1);
  // A handful of threads, each briefly busy: one malloc arena, so what one frees (the font
  // set-up's scratch memory) is there for the others rather than kept aside.
  ::mallopt(M_ARENA_MAX, 1);
  // The fonts' set-up (fontconfig reading its configuration, then Qt listing the fonts: a fifth
  // of the start) runs on a second core while Qt starts and the device and the store are read.
  // It is finished before the first widget: Qt asking fontconfig before the configuration is
  // in place would read it a second time.
  std::latch qt_ready(1);
  std::jthread font_setup([&qt_ready] {
    FcInit();
    qt_ready.wait();
    QFontDatabase::families();
  });
  QApplication app(argc, argv);
  qt_ready.count_down();
  // Done with Qt's font list before Qt goes, however main ends.
  const struct FontSetupDone {
    std::jthread& setup;
    ~FontSetupDone() {
      if (setup.joinable()) setup.join();
    }
  } font_setup_done{font_setup};
  mw::StartupMark("qapplication");
  QApplication::setApplicationName("mousewright");  // the X11 class, StartupWMClass in the desktop entry
  // The Wayland app id: desktops match the window to its launcher and icon by it.
  QGuiApplication::setDesktopFileName(QStringLiteral(MW_DESKTOP_ID));
  // Any argument but --verbose starts the program hidden in the tray.
  const bool start_hidden = std::any_of(argv + 1, argv + argc, [](const char* a) { return !IsVerboseFlag(a); });

  QuitOnTerminateSignals(app);
  mw::qt::SingleInstance instance;
  switch (instance.Acquire()) {
    case mw::qt::SingleInstance::Outcome::kThisRuns: break;
    case mw::qt::SingleInstance::Outcome::kRefused: return FailToStart(instance.error());
    case mw::qt::SingleInstance::Outcome::kAnotherRuns:
      // Said, so a start from a terminal does not look like a silent failure.
      // The launcher's activation token goes along: with it a Wayland compositor lets the running
      // window come to the front (without it the window is at most marked as wanting attention).
      std::fputs(instance.AskRunningToShow(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"))
                     ? "mousewright: already running; its window was asked to come to the front\n"
                                             : "mousewright: already running, but it did not answer\n",
                 stderr);
      return 1;
  }
  mw::StartupMark("single-instance");

  mw::qt::GuiOptions options;
  // Found by the core, as it finds them for every front end.
  const mw::AppCore::Whereabouts where = mw::AppCore::Locate();
  options.location = where.location;
  options.settings = where.device.settings;
  options.device_file = where.device.file;
  options.pointer = std::make_unique<mw::GSettingsPointer>();
  mw::StartupMark("device");
  options.start_hidden = start_hidden;
  options.autostart_entry = mw::AutostartEntryPath();
  options.settings_file = mw::qt::SkinSettingsPath();
  options.before_first_widget = [&font_setup] { font_setup.join(); };

  QString error;
  auto gui = mw::qt::GuiApp::Create(std::move(options), &error);
  if (!gui) return FailToStart(error);
  instance.OnShowRequest([&gui](const QString& token) { gui->OnShowRequest(token); });
  mw::qt::InstallShownHook(gui->window().widget());
  gui->Start();
  // Logging out and quitting write what is not saved yet.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [&gui](QSessionManager&) { (void)gui->core().Flush(); });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&gui] { gui->FlushEdits(); });
  mw::StartupMark("started");
  return app.exec();
}
