#pragma once
// The program assembled: store, device link, skin, main window, tray and apply worker, with
// the worker's and the device's results handed over to the UI thread.
#include <QObject>
#include <QPointer>
#include <QTextBrowser>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/main_window.h"
#include "app/page_set.h"
#include "platform/focus/focus_watcher.h"
#include "platform/input/input_capture.h"
#include "store/store_watch.h"
#include "core/app_core.h"
#include "catalogue/device_settings.h"
#include "catalogue/pointer_settings.h"
#include "config/store_location.h"
#include "device/device_link.h"
#include "platform/qt/language.h"
#include "platform/qt/qt_shell.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/skin.h"

class QSystemTrayIcon;
class QMenu;
class QSocketNotifier;
class QTimer;
class QTranslator;

namespace mw::qt {

struct GuiOptions {
  StoreLocation location;
  DeviceSettings settings;
  std::filesystem::path device_file;  // where settings came from, for the problems found in it
  std::unique_ptr<HidBridge> bridge;  // empty: the core makes it from MOUSEWRIGHT_DEVICE
  std::unique_ptr<PointerSystem> pointer;
  bool start_hidden = false;  // the program was started with an argument
  bool use_tray = true;       // false forces the no-tray behaviour (tests, desktops without one)
  bool assume_tray = false;   // tests: the tray behaviour where the desktop shows no tray
  std::filesystem::path settings_file;  // the user's settings (skin, language); empty: nothing remembered
  std::string language;  // a language code; empty: from MOUSEWRIGHT_LANG, the settings, the locale
  std::filesystem::path autostart_entry;  // the XDG autostart entry; empty: start at login not offered
  // Called before the first widget is made: the font set-up begun elsewhere is finished.
  std::function<void()> before_first_widget;
};

class GuiApp {
 public:
  // Loads the skin and the store; nullptr and the reason when the skin is unusable.
  static std::unique_ptr<GuiApp> Create(GuiOptions options, QString* error);
  ~GuiApp();

  // Start-up proper: the window comes up; device sync and firmware check follow.
  void Start();

  CMainWnd& main() { return *main_; }
  // Another start asked this one to show itself, handing on its launcher's activation token
  // (empty: none).
  void OnShowRequest(const QString& activation_token = {});
  // Why the store cannot be read; then the window shows only that, and nothing can be changed.
  const std::string& unavailable() const { return unavailable_; }
  QtWindow& window() { return *window_; }
  AppCore& core() { return *core_; }
  const StoreView& store() const { return core_->store(); }
  DeviceLink& link() { return *core_->link(); }
  QtShell& shell() { return *shell_; }
  QMenu* tray_menu() { return tray_menu_.get(); }

  // Writes what is not saved yet and stops saving in the background (exit, logout, signals).
  void FlushEdits();

 private:
  explicit GuiApp(GuiOptions options);
  void Post(std::function<void()> fn);
  // Profiles follow the window in front where the desktop lets the program see it.
  void StartFollowing();
  void OpenRules();
  void OpenSettings();
  // The user guide (the README shipped in the skin's help folder) in a window of its own.
  void OpenHelp();
  // On the UI thread after the saver wrote (or failed to write) the staged edits.
  void OnSaved(const StagedSave& saved);
  // Reads what another process changed; retried shortly while a save holds the lock.
  void ReloadFromDisk();
  // The window of a store that cannot be read: its title bar and the reason with the fix.
  void StartUnavailable();

  GuiOptions options_;
  Language language_;
  std::unique_ptr<QTranslator> qt_texts_;  // Qt's own dialogs in the same language
  std::unique_ptr<QtShell> shell_;
  std::unique_ptr<SkinSwitch> skin_;
  QPointer<QTextBrowser> help_;
  bool told_about_tray_ = false;
  std::unique_ptr<AppCore> core_;
  std::vector<std::string> load_warnings_;
  std::string unavailable_;
  std::string skin_warning_;  // why the skin's look could not be applied
  std::unique_ptr<QtWindow> window_;
  std::unique_ptr<InputCapture> capture_;
  std::unique_ptr<PageSet> pages_;
  std::unique_ptr<DpiPopupHost> dpi_popup_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> tray_menu_;
  std::mutex post_mutex_;  // the saver thread posts while the UI thread may end the context
  std::unique_ptr<QObject> context_;  // queued hand-overs die with it
  std::optional<StoreWatch> store_watch_;
  std::unique_ptr<QSocketNotifier> store_events_;
  std::unique_ptr<FocusWatcher> focus_watcher_;  // the window in front (X11 sessions)
  std::unique_ptr<QSocketNotifier> focus_events_;
  std::string why_not_following_;  // without a watcher: why
  std::unique_ptr<QTimer> reload_timer_;
  std::unique_ptr<CMainWnd> main_;
};

}  // namespace mw::qt
