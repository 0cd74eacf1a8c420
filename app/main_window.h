#pragma once
#include <atomic>
// CMainWnd: the program's spine. Start-up order, visibility, tab switching, the tray and its
// menu, menu-command dispatch, device events and the apply worker — all toolkit-free; the
// window, the shell and the threads' hand-over to the UI thread are given to it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/apply_worker.h"
#include "app/dpi_popup.h"
#include "pages/pages.h"
#include "app/profile_bar.h"
#include "catalogue/device_settings.h"
#include "core/app_core.h"
#include "core/apply.h"
#include "core/follow.h"
#include "device/device_link.h"
#include "device/firmware_check.h"
#include "platform/ui/ui.h"

namespace mw {

struct MainWindowParts {
  ui::Window& window;
  ui::Shell& shell;
  AppCore& core;
  DeviceLink& link;
  const DeviceSettings& settings;
  // Starts the application core's link to the mouse, once the window can take its events.
  std::function<void()> start_device;
  Pages& pages;
  DpiPopupHost& dpi_popup;
  std::filesystem::path exe_dir;
  // Without a tray the only window is never hidden where the user cannot get it back.
  bool tray_available = true;
  // Runs a function on the UI thread later (the worker hands its results over with it).
  std::function<void(std::function<void()>)> post_to_ui;
  // Runs a function on the UI thread once the shown window has been painted; empty: post_to_ui.
  std::function<void(std::function<void()>)> after_first_frame;
  std::function<void()> quit;
  StartProgram start_program;
  // The title bar's skin button: to the other skin.
  std::function<void()> switch_skin;
  // The apply: the application core's (pointer settings, the mouse, the save).
  std::function<CoreApplyOutcome()> apply;
  // True when the current profile differs from what was last written to the mouse.
  std::function<bool()> not_written_to_mouse;
  // The title bar's settings button: the settings dialog.
  std::function<void()> open_settings;
  // F1: the user guide.
  std::function<void()> open_help;
  // The window went to the tray: a note from the tray icon saying where the program is, the first
  // time only (the caller keeps whether it was told).
  std::function<void(const std::string& text)> tell_once_from_tray;
  // True while keys and clicks are being captured (a macro recorded, a key field listening):
  // no profile switches by the window in front then.
  std::function<bool()> capturing;
  // Automatic switching was paused or resumed: the tray menu's item shows it.
  std::function<void(bool paused)> show_follow_paused;
  // The rules of following the application in front: their dialog.
  std::function<void()> open_rules;
};

class CMainWnd {
 public:
  static constexpr int kDpiPopupTimer = 52;
  static constexpr int kDpiPopupMs = 2000;
  static constexpr int kUndoNoteTimer = 53;
  static constexpr int kUndoNoteMs = 10000;
  static constexpr int kFollowSettleTimer = 54;

  explicit CMainWnd(MainWindowParts parts);
  ~CMainWnd();

  // Everything after the stores are loaded: title, controls, profile bar, pages, the apply
  // worker, opening the device, then the visibility rule; only the first tab is built. The
  // mouse's state sync and the firmware read follow the window's first picture, on a thread
  // of their own, so their waits never hold the window; the update offer follows on the UI
  // thread, and if the firmware tool is started the program ends through `quit`.
  void Start(bool started_with_arguments);
  // Waits for the start-up sync and firmware read (tests; the destructor does it too).
  void WaitForDeviceStartup();

  void OnNotify(const ui::Notification& n);
  void OnMenuCommand(std::string_view command);
  void OnTrayClick();
  void OnTrayMenu(ui::Point cursor);
  void OnShowRequest();
  void OnLibraryChanged();
  // A short note beside the tabs of what a deletion took, with Undo, for ten seconds; it
  // undoes only that change (gone once anything else changed since).
  void ShowUndoNote(const std::string& text);
  void OnDpiPopup(std::int32_t dpi_code);
  void OnTimer(int id);
  void OnDeviceEvents();
  void RequestApply();
  // The window in front of the desktop changed (the platform's watcher saw it): once it has
  // stayed in front for the settle, the profile its rule brings is made current and applied.
  void OnWindowInFront(FrontWindow window);
  void SetFollowPaused(bool paused);
  bool follow_paused() const { return settle_.paused(); }
  // The last window of another program that was in front (to test the rules against).
  const std::optional<FrontWindow>& last_other_front() const { return last_other_front_; }
  // Another process changed the store and it was reloaded: the profile bar and the pages
  // show it (a profile name being typed is kept).
  void OnStoreReloaded();
  // "Not yet written to the mouse" beside Apply, shown or hidden.
  void UpdateUnwritten();

  ApplyWorker* worker() { return worker_.get(); }
  CProfileBar& profile_bar() { return profile_bar_; }
  bool no_device_message_open() const { return no_device_message_open_; }

 private:
  const StoreView& store() const { return p_.core.store(); }
  void HandleNotify(const ui::Notification& n);
  // Ctrl+Z / Ctrl+Shift+Z: the core's last change taken back, or made again.
  void TakeBack(bool undo);
  void HideUndoNote();
  // The window as the owner of a message it opens by itself: a compositor keeps a dialog with a
  // parent above it (one without is tiled or placed as a window of its own); none while hidden.
  ui::Window* ShownWindow();
  // Ctrl+Tab, Ctrl+Shift+Tab: the tab after (1) or before (-1) the one shown, round the end.
  void StepTab(int step);
  void StartDeviceSync();
  void OfferFirmwareUpdate(std::optional<FirmwareVersion> reported);
  void ShowOrWarn();
  void WarnNoDevice();
  // The permission problem with the commands that fix it, or the plain no-mouse message.
  std::string NoDeviceText();
  void HideToTray();
  void ShowTab(const Tab& tab);
  void UpdateDeviceStatus();
  void SetVisible(std::string_view control, bool visible);
  // An empty key clears the result.
  void ShowApplyStatus(std::string_view text_key, const std::string& detail = {});
  void ShowApplyResult(const ApplyOutcome& outcome, const std::vector<std::string>& refused);
  void RunApplyJob(std::uint64_t served);
  void FollowWindowInFront();
  // The title (and so the tray's tooltip): the mouse, the profile in force and the rule that
  // chose it.
  void UpdateTitle();
  void FinishApply(std::uint64_t served, const ApplyOutcome& outcome, const std::vector<std::string>& refused);

  MainWindowParts p_;
  CProfileBar profile_bar_;
  std::unique_ptr<ApplyWorker> worker_;
  std::jthread device_startup_;
  std::jthread arrival_;  // the arrival's settle and sync, off the UI thread
  std::atomic<bool> arrival_running_{false};
  std::uint64_t last_request_ = 0;
  std::uint64_t noted_change_ = 0;  // the change the note's Undo takes back
  bool no_device_message_open_ = false;
  bool pointer_refusal_shown_ = false;
  bool written_shown_ = false;  // the Apply result beside the button says the mouse has the profile
  FollowSettle settle_;
  std::string title_;              // the mouse, as Start names it
  std::int64_t followed_profile_ = 0;  // the profile the last switch by a rule brought (its row)
  int followed_rule_ = -1;             // -1: the fallback brought it, or no switch yet
  std::string followed_rule_text_;     // that rule, as the rules dialog lists it
  std::optional<FrontWindow> last_other_front_;
};

}  // namespace mw
