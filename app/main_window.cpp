#include "app/main_window.h"

#include <algorithm>
#include <cstdio>

#include "app/rules_wnd.h"
#include "config/notice.h"
#include "config/text.h"

#include "platform/ui/msg_wnd.h"
#include "catalogue/sensors.h"
#include "catalogue/udev_rule.h"
#include "platform/diagnostics.h"

namespace mw {
namespace {

constexpr std::string_view kWarningTitle = "warning_title_text";


bool AnyOf(std::string_view command, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return EqualsNoCase(command, n); });
}

}  // namespace

CMainWnd::CMainWnd(MainWindowParts parts)
    : p_(std::move(parts)),
      profile_bar_(ProfileBarParts{p_.window, p_.shell, p_.core,
                                   [this] {
                                     p_.pages.RefreshAll();
                                     p_.pages.RefreshProfilePages();
                                   },
                                   [this] { RequestApply(); }}) {}

CMainWnd::~CMainWnd() {
  WaitForDeviceStartup();
  if (worker_) worker_->WaitIdle();  // an apply in flight finishes before the store goes
  worker_.reset();
}

void CMainWnd::Start(bool started_with_arguments) {
  std::string title = p_.shell.Text("mouse_name_text");
  if (p_.link.bridge().IsEmulated()) {
    title += ' ';
    title += p_.shell.Text("emulated_mouse_text");
  }
  title_ = title;
  UpdateTitle();
  SetVisible("ring_ver", false);
  SetVisible("disable_window_ver", false);
  SetVisible("unwritten_label", false);
  SetVisible("followed_label", false);
  HideUndoNote();

  p_.pages.Init(p_.window);
  profile_bar_.Fill();
  ShowTab(kFirstTab);  // the others are built when first shown
  // The keyboard starts on the tab shown, not on the logo's link: Tab leads into its page.
  if (ui::Control* tab = p_.window.Find(kFirstTab.button)) tab->focus();
  StartupMark("first-tab");

  worker_ = std::make_unique<ApplyWorker>([this](std::uint64_t served) { RunApplyJob(served); });

  p_.start_device();
  UpdateDeviceStatus();
  StartupMark("device-link");
  // A mouse this user may not open is told at once, with the fix; the status label alone
  // would sit in a window that stays in the tray.
  if (p_.link.last_open_result() == OpenResult::kNoPermission && !started_with_arguments)
    p_.post_to_ui([this] { WarnNoDevice(); });

  const bool visible = p_.link.connected() != DeviceLink::kNeverFound && !started_with_arguments &&
                       p_.link.device_ready() != 0;
  p_.window.Show();
  StartupMark("shown");
  if (!visible) HideToTray();
  if (p_.link.connected() != DeviceLink::kConnected) return;
  // The mouse's state and firmware wait until the window's first picture is up.
  auto sync = [this] { StartDeviceSync(); };
  if (visible && p_.after_first_frame)
    p_.after_first_frame(std::move(sync));
  else
    p_.post_to_ui(std::move(sync));
}

void CMainWnd::StartDeviceSync() {
  if (device_startup_.joinable()) return;
  device_startup_ = std::jthread([this, profile = store().SnapshotCurrentProfile()] {
    p_.link.SyncDeviceState(profile);
    if (!p_.settings.firmware_check_enabled) return;
    std::optional<FirmwareVersion> reported = ReadFirmwareVersion(p_.link);
    if (reported && VerboseOutput()) {
      char line[64];
      std::snprintf(line, sizeof line, "firmware %02x.%02x, expected %02x.%02x", reported->high & 0xFF,
                    reported->low & 0xFF, p_.settings.ver_h & 0xFF, p_.settings.ver_l & 0xFF);
      DebugLine(line);
    }
    p_.post_to_ui([this, reported] { OfferFirmwareUpdate(reported); });
  });
}

void CMainWnd::WaitForDeviceStartup() {
  if (device_startup_.joinable()) device_startup_.join();
  if (arrival_.joinable()) arrival_.join();
}

ui::Window* CMainWnd::ShownWindow() { return p_.window.IsVisible() && !p_.window.IsMinimized() ? &p_.window : nullptr; }

void CMainWnd::OfferFirmwareUpdate(std::optional<FirmwareVersion> reported) {
  const FirmwareCheck check = DecideFirmwareUpdate(
      reported, p_.settings, p_.exe_dir,
      [this] { return ShowMessage(p_.shell, ShownWindow(), kWarningTitle, "update_fw_text", true) == 1; }, p_.start_program);
  if (!check.error.empty())
    p_.shell.ShowError(ShownWindow(), kWarningTitle, p_.shell.Text("firmware_tool_failed_text") + "\n" + check.error);
  // The firmware tool needs the mouse to itself: the program ends.
  if (check.decision == FirmwareCheck::Decision::kUpdaterStarted && p_.quit) p_.quit();
}

void CMainWnd::SetVisible(std::string_view control, bool visible) {
  if (ui::Control* c = p_.window.Find(control)) c->set_visible(visible);
}

void CMainWnd::UpdateDeviceStatus() {
  ui::Control* status = p_.window.Find("device_status_label");
  if (!status) return;
  std::string text;
  if (p_.link.connected() == DeviceLink::kConnected)
    text = p_.shell.Text(p_.link.bridge().IsEmulated() ? "device_emulated_text" : "device_connected_text");
  else if (p_.link.last_open_result() == OpenResult::kNoPermission)
    text = p_.shell.Text("device_no_permission_text");
  else
    text = p_.shell.Text("no_connect_device_text");
  status->set_text(text);
}

void CMainWnd::HideToTray() {
  if (!p_.tray_available) return p_.window.Minimize();
  p_.window.Hide();
  if (p_.tell_once_from_tray) p_.tell_once_from_tray(p_.shell.Text("hidden_to_tray_text"));
}

std::string CMainWnd::NoDeviceText() {
  if (p_.link.last_open_result() != OpenResult::kNoPermission) return p_.shell.Text("no_connect_device_text");
  return p_.shell.Text("device_no_permission_text") + "\n\n" + p_.shell.Text("device_permission_fix_text") + "\n\n" +
         UdevRuleFixCommands(p_.exe_dir, p_.settings.vendor_id, p_.settings.product_id);
}

void CMainWnd::WarnNoDevice() {
  if (no_device_message_open_) return;  // one at a time
  no_device_message_open_ = true;
  if (p_.link.last_open_result() == OpenResult::kNoPermission)
    p_.shell.ShowError(ShownWindow(), kWarningTitle, NoDeviceText());
  else
    ShowMessage(p_.shell, ShownWindow(), kWarningTitle, "no_connect_device_text", false);
  no_device_message_open_ = false;
}

void CMainWnd::ShowOrWarn() {
  if (p_.link.connected() == DeviceLink::kConnected && p_.link.device_ready() == 1) {
    if (!p_.window.IsVisible()) p_.window.Show();
    if (p_.window.IsMinimized()) p_.window.Restore();
    p_.window.BringToFront();
  } else {
    WarnNoDevice();
  }
}

void CMainWnd::ShowTab(const Tab& tab) {
  // Built before it is selected, so its first picture is already complete.
  if (Status built = p_.pages.ShowTab(tab); !built)
    p_.shell.ShowError(&p_.window, kWarningTitle, p_.shell.Text("skin_error_text") + "\n" + built.error());
  if (ui::Control* c = p_.window.Find("config_tab")) c->select(tab.config_page);
  if (tab.main_page >= 0)
    if (ui::Control* m = p_.window.Find("main_tab")) m->select(tab.main_page);
}

void CMainWnd::StepTab(int step) {
  const int count = static_cast<int>(kTabs.size());
  int at = 0;
  for (int i = 0; i < count; ++i) {
    const ui::Control* button = p_.window.Find(kTabs[static_cast<std::size_t>(i)].button);
    if (button && button->checked()) at = i;
  }
  const Tab& next = kTabs[static_cast<std::size_t>((at + step + count) % count)];
  ui::Control* button = p_.window.Find(next.button);
  if (!button) return;
  button->set_checked(true);  // as a click would leave it, without its notification
  button->focus();
  ShowTab(next);
}

void CMainWnd::UpdateUnwritten() {
  const bool unwritten = p_.not_written_to_mouse && p_.not_written_to_mouse();
  SetVisible("unwritten_label", unwritten);
  // "Written to the mouse" no longer holds once the profile differs from the mouse again.
  if (unwritten && written_shown_) ShowApplyStatus({});
}

void CMainWnd::OnStoreReloaded() {
  p_.window.RefreshKeepingTyping([this] {
    profile_bar_.Refresh();
    p_.pages.RefreshAll();
    p_.pages.RefreshProfilePages();
    p_.pages.ReloadLibraries();
  });
  UpdateUnwritten();
  UpdateTitle();
}

void CMainWnd::UpdateTitle() {
  std::string title = title_;
  bool followed = false;
  const auto& profiles = store().profiles;
  const int current = store().current_profile();
  if (current >= 0 && static_cast<std::size_t>(current) < profiles.size()) {
    title += " \u2014 " + ToUtf8(GetText(profiles[static_cast<std::size_t>(current)].name));
    // The rule is named only while the profile it brought is still the one in force.
    followed = followed_rule_ >= 0 && p_.core.store().ProfileId(current) == followed_profile_;
    if (followed) title += " " + FillIn(p_.shell.Text("follow_rule_text"), {std::to_string(followed_rule_ + 1)});  // as people count
  }
  p_.window.SetTitle(title);
  // The window says it too, beside the tabs; the rule itself in the tooltip.
  if (ui::Control* label = p_.window.Find("followed_label")) {
    label->set_text(followed ? FillIn(p_.shell.Text("followed_text"), {std::to_string(followed_rule_ + 1)}) : std::string());
    label->set_tooltip(followed ? FillIn(p_.shell.Text("followed_tip_text"), {std::to_string(followed_rule_ + 1), followed_rule_text_})
                                : std::string());
    label->set_visible(followed);
  }
}

void CMainWnd::OnWindowInFront(FrontWindow window) {
  if (!IsProgramWindow(window)) last_other_front_ = window;
  settle_.WindowChanged(std::move(window), FollowSettle::Clock::now());
  if (settle_.paused()) return;
  p_.window.KillTimer(kFollowSettleTimer);
  p_.window.SetTimer(kFollowSettleTimer, static_cast<int>(FollowSettle::kDefault.count()));
}

void CMainWnd::SetFollowPaused(bool paused) {
  settle_.SetPaused(paused, FollowSettle::Clock::now());
  if (p_.show_follow_paused) p_.show_follow_paused(paused);
  p_.window.KillTimer(kFollowSettleTimer);
  if (!paused) FollowWindowInFront();  // the window in front now counts at once
}

void CMainWnd::FollowWindowInFront() {
  // The timer is the settle: when it fires (a coarse timer may fire a little early) the window
  // in front has stayed there long enough.
  const auto due = settle_.Due();
  if (!due) return;
  const auto window = settle_.Take(std::max(FollowSettle::Clock::now(), *due));
  if (!window) return;
  // The user is at work in this window, or recording into it: the profile stays.
  if (IsProgramWindow(*window) || (p_.capturing && p_.capturing())) return;
  auto mine = p_.core.ClaimFollowing();
  if (!mine || !*mine) return;  // another program (mwctl follow) switches profiles
  auto outcome = p_.core.SelectForWindow(*window);
  if (!outcome) return ShowApplyStatus("apply_not_saved_text", outcome.error());
  if (!outcome->choice.missing.empty()) std::fprintf(stderr, "mousewright: %s\n", outcome->choice.missing.c_str());
  if (outcome->choice.profile != 0 && outcome->choice.missing.empty()) {
    followed_profile_ = outcome->choice.profile;
    followed_rule_ = outcome->choice.rule;
    followed_rule_text_.clear();
    if (auto rules = p_.core.Rules(); rules && followed_rule_ >= 0 && static_cast<std::size_t>(followed_rule_) < rules->rules.size())
      followed_rule_text_ = CRulesWnd::RuleText(p_.shell, rules->rules[static_cast<std::size_t>(followed_rule_)]);
  }
  if (outcome->switched) OnStoreReloaded();
  UpdateTitle();
  // Through the apply worker, like the Apply button: an apply in progress finishes and the
  // latest wanted profile follows it; a failure is reported as any apply's. Without a mouse
  // the switch stays in the store ("not on the mouse yet"), with no message at every window.
  if (outcome->needs_apply && p_.link.connected() == DeviceLink::kConnected) RequestApply();
}

void CMainWnd::OnNotify(const ui::Notification& n) {
  HandleNotify(n);
  if (n.type != "timer") UpdateUnwritten();
}

void CMainWnd::HandleNotify(const ui::Notification& n) {
  if (n.type == "click") {
    if (n.sender == "exit_btn") return HideToTray();
    if (n.sender == "min_btn") return p_.window.Minimize();
    if (n.sender == "skin_btn") {
      if (p_.switch_skin) p_.switch_skin();
      return;
    }
    if (n.sender == "setting_btn") {
      if (p_.open_settings) p_.open_settings();
      return;
    }
    if (n.sender == "logo_btn") {
      const std::string url = p_.shell.Text("website_text");
      if (!url.empty() && url != "website_text") p_.shell.OpenUrl(url);
      return;
    }
    if (n.sender == "btn_apply") return RequestApply();
    if (n.sender == "note_undo_btn") {
      const bool still_last = noted_change_ != 0 && p_.core.NextUndo() == noted_change_;
      HideUndoNote();
      if (still_last) TakeBack(true);
      return;
    }
  }
  if (profile_bar_.OnNotify(n)) return;
  if (n.type == "selectchanged") {
    for (const Tab& tab : kTabs)
      if (n.sender == tab.button) return ShowTab(tab);
  } else if (n.type == "timer") {
    return OnTimer(static_cast<int>(n.value));
  }
  p_.pages.OnNotify(n);
}

void CMainWnd::OnMenuCommand(std::string_view command) {
  if (EqualsNoCase(command, "configuration")) return ShowOrWarn();
  if (EqualsNoCase(command, "exit")) {
    // Edits are kept in the store either way; a mouse attached and still on the old profile is
    // worth a question before the program goes.
    const bool differs = p_.link.connected() == DeviceLink::kConnected && p_.not_written_to_mouse && p_.not_written_to_mouse();
    if (differs && ShowMessage(p_.shell, ShownWindow(), kWarningTitle, "quit_unwritten_text", true) != 1) return;
    if (p_.quit) p_.quit();
    return;
  }
  if (EqualsNoCase(command, "undo") || EqualsNoCase(command, "redo")) return TakeBack(EqualsNoCase(command, "undo"));
  if (EqualsNoCase(command, "follow_pause")) return SetFollowPaused(!settle_.paused());
  if (EqualsNoCase(command, "follow_rules")) {
    if (p_.open_rules) p_.open_rules();
    return;
  }
  if (EqualsNoCase(command, "help")) {
    if (p_.open_help) p_.open_help();
    return;
  }
  if (EqualsNoCase(command, "next_tab") || EqualsNoCase(command, "previous_tab"))
    return StepTab(EqualsNoCase(command, "next_tab") ? 1 : -1);
  if (profile_bar_.OnMenuCommand(command)) {
  } else if (AnyOf(command, {"rename_macro_dir", "import_macro_dir", "export_macro_dir", "rename_macro", "import_macro",
                             "export_macro"})) {
    p_.pages.MacroMenuCommand(command);
  } else if (AnyOf(command, {"rename_gun_dir", "import_gun_dir", "export_gun_dir", "rename_gun", "import_gun", "export_gun"})) {
    p_.pages.GunMenuCommand(command);
  } else {
    p_.pages.ButtonMenuCommand(command);  // a function, or a picker's macro or pattern
  }
  // A menu's choice is an edit like a click: the title says at once that the mouse differs.
  UpdateUnwritten();
}

void CMainWnd::TakeBack(bool undo) {
  if (undo ? !p_.core.CanUndo() : !p_.core.CanRedo()) return;
  const Status done = undo ? p_.core.Undo() : p_.core.Redo();
  OnStoreReloaded();  // every page shows the store as it is now
  if (!done)
    p_.shell.ShowError(&p_.window, "warning_title_text",
                       p_.shell.Text(undo ? "undo_refused_text" : "redo_refused_text") + "\n" + done.error());
}

void CMainWnd::OnTrayClick() { ShowOrWarn(); }

void CMainWnd::OnTrayMenu(ui::Point cursor) { p_.shell.PopupMenu("traymenu.xml", {cursor.x, cursor.y - 50}); }

void CMainWnd::OnShowRequest() { ShowOrWarn(); }

void CMainWnd::OnLibraryChanged() { p_.pages.RefreshAll(); }

void CMainWnd::OnDpiPopup(std::int32_t dpi_code) {
  p_.window.KillTimer(kDpiPopupTimer);
  p_.window.SetTimer(kDpiPopupTimer, kDpiPopupMs);
  // A sensor without figures (or none known) shows the level's code rather than nothing.
  const std::string figure = DpiText(p_.settings.sensor, dpi_code);
  p_.dpi_popup.ShowText(FillIn(p_.shell.Text("dpi_popup_text"), {figure.empty() ? std::to_string(dpi_code) : figure}));
}

void CMainWnd::ShowUndoNote(const std::string& text) {
  noted_change_ = p_.core.NextUndo();
  if (noted_change_ == 0) return;  // nothing to take back: the window keeps no history
  if (ui::Control* label = p_.window.Find("note_label")) label->set_text(text);
  SetVisible("note_label", true);
  SetVisible("note_undo_btn", true);
  p_.window.KillTimer(kUndoNoteTimer);
  p_.window.SetTimer(kUndoNoteTimer, kUndoNoteMs);
}

void CMainWnd::HideUndoNote() {
  noted_change_ = 0;
  p_.window.KillTimer(kUndoNoteTimer);
  SetVisible("note_label", false);
  SetVisible("note_undo_btn", false);
}

void CMainWnd::OnTimer(int id) {
  if (id == kUndoNoteTimer) return HideUndoNote();
  if (id == kFollowSettleTimer) {
    p_.window.KillTimer(kFollowSettleTimer);
    return FollowWindowInFront();
  }
  if (id == kDpiPopupTimer) {
    p_.window.KillTimer(kDpiPopupTimer);
    if (p_.dpi_popup.IsOpen()) p_.dpi_popup.Close();
    return;
  }
  p_.pages.OnTimer(id);
}

void CMainWnd::OnDeviceEvents() {
  for (const DeviceEvent& e : p_.link.TakeEvents()) {
    switch (e.kind) {
      case DeviceEvent::Kind::kArrived:
        // The 500 ms settle and the sync run on a thread of their own: the window stays live.
        if (p_.link.connected() == DeviceLink::kConnected || arrival_running_.exchange(true)) break;
        if (arrival_.joinable()) arrival_.join();
        arrival_ = std::jthread([this, profile = store().SnapshotCurrentProfile()] {
          p_.link.OnArrival(profile);
          p_.post_to_ui([this] {
            arrival_running_ = false;
            UpdateDeviceStatus();
          });
        });
        break;
      case DeviceEvent::Kind::kRemoved:
        // The edits stay in the current profile; only the window goes to the tray.
        if (p_.link.OnRemoval() == DeviceLink::Change::kRemoved && p_.tray_available) p_.window.Hide();
        break;
      case DeviceEvent::Kind::kReport: {
        const auto effect = p_.core.FollowDeviceReport(e.code, e.value);
        if (!effect) break;
        if (effect->kind == ReportEffect::Kind::kDpiLevel) {
          p_.pages.SelectDpiLevel(effect->index);
          OnDpiPopup(effect->dpi_code);
        } else if (effect->kind == ReportEffect::Kind::kReportRate) {
          p_.pages.SelectReportRate(effect->index);
        } else {
          p_.pages.ShowButtonMode(effect->index);
        }
        UpdateUnwritten();
        if (!effect->saved) p_.shell.ShowError(&p_.window, kWarningTitle, p_.shell.Text("save_failed_text") + "\n" + effect->saved.error());
        break;
      }
    }
  }
  UpdateDeviceStatus();
}

void CMainWnd::ShowApplyStatus(std::string_view text_key, const std::string& detail) {
  written_shown_ = text_key == "apply_done_text" || text_key == "apply_done_pointer_refused_text" ||
                   text_key == "apply_not_saved_text";
  ui::Control* label = p_.window.Find("apply_status_label");
  if (!label) return;
  std::string text = text_key.empty() ? std::string() : p_.shell.Text(text_key);
  if (!detail.empty()) text += ": " + detail;
  label->set_text(text);
  label->set_tooltip(text);  // the whole of it where the title bar has room for its start only
}

void CMainWnd::RequestApply() {
  ShowApplyStatus("apply_writing_text");
  SetVisible("ring_ver", true);
  last_request_ = worker_->Request();
}

void CMainWnd::RunApplyJob(std::uint64_t served) {
  CoreApplyOutcome outcome = p_.apply();  // on the worker thread: the core copies what it reads under its lock
  p_.post_to_ui([this, served, outcome = std::move(outcome)] { FinishApply(served, outcome.device, outcome.refused); });
}

// The result of the last Apply stays beside the button: what reached the mouse, or what did not.
void CMainWnd::ShowApplyResult(const ApplyOutcome& outcome, const std::vector<std::string>& refused) {
  switch (outcome.problem) {
    case ApplyOutcome::Problem::kNone:
      return ShowApplyStatus(refused.empty() ? "apply_done_text" : "apply_done_pointer_refused_text");
    case ApplyOutcome::Problem::kNoDevice: return ShowApplyStatus("apply_no_device_text");
    case ApplyOutcome::Problem::kDisconnected:
    case ApplyOutcome::Problem::kTransfersFailed: return ShowApplyStatus("apply_not_written_text");
    case ApplyOutcome::Problem::kSaveFailed: return ShowApplyStatus("apply_not_saved_text");
  }
}

void CMainWnd::FinishApply(std::uint64_t served, const ApplyOutcome& outcome, const std::vector<std::string>& refused) {
  if (served == last_request_) {
    SetVisible("ring_ver", false);
    ShowApplyResult(outcome, refused);
  }
  UpdateUnwritten();
  if (!refused.empty() && !pointer_refusal_shown_) {
    pointer_refusal_shown_ = true;  // told once; the values stay in the profile
    std::string names;
    for (const std::string& key : refused) {
      if (!names.empty()) names += ", ";
      names += p_.shell.Text(key);
    }
    p_.shell.ShowError(&p_.window, kWarningTitle, p_.shell.Text("pointer_not_applied_text") + "\n" + names);
  }
  const std::string saving =
      outcome.save_error.empty() ? std::string() : "\n\n" + p_.shell.Text("save_failed_text") + "\n" + outcome.save_error;
  const auto count = [](int n) { return std::to_string(n); };
  switch (outcome.problem) {
    case ApplyOutcome::Problem::kNone: break;
    case ApplyOutcome::Problem::kNoDevice:
      WarnNoDevice();
      if (!saving.empty()) p_.shell.ShowError(&p_.window, kWarningTitle, saving.substr(2));
      break;
    case ApplyOutcome::Problem::kDisconnected:
      p_.shell.ShowError(&p_.window, kWarningTitle,
                         p_.shell.Text("apply_failed_text") + "\n" +
                             FillIn(p_.shell.Text("apply_disconnected_text"),
                                    {count(outcome.run.transfers - outcome.run.failed), count(outcome.run.planned)}) +
                             saving);
      break;
    case ApplyOutcome::Problem::kTransfersFailed:
      p_.shell.ShowError(&p_.window, kWarningTitle,
                         p_.shell.Text("apply_failed_text") + "\n" +
                             FillIn(p_.shell.Text("apply_transfers_failed_text"),
                                    {count(outcome.run.failed), count(outcome.run.transfers)}) +
                             saving);
      break;
    case ApplyOutcome::Problem::kSaveFailed: p_.shell.ShowError(&p_.window, kWarningTitle, saving.substr(2)); break;
  }
  // What the mouse got differs from the profile: said after every apply that does it.
  if (!outcome.notices.empty())
    p_.shell.ShowError(&p_.window, kWarningTitle, NoticesText(p_.shell, p_.shell.Text("apply_notes_text"), outcome.notices));
}

}  // namespace mw
