/*
 * Keeps a working copy of UserChoices in step with the settings dialog's controls. Init shows the
 * current choices, OnNotify writes each change into choices_, and the caller reads them through
 * chosen(). A click ends the dialog with 1 for OK, 0 for cancel or exit, kQuit or kRules.
 */
#include "app/settings_wnd.h"

namespace mw {

void CSettingsWnd::Init(ui::Window& window) {
  window_ = &window;
  if (ui::Control* combo = window.Find("language_combo")) {
    combo->clear_items();
    // Entry 0 stands for the desktop's language and language i sits at i+1, so an empty or unknown
    // code selects entry 0.
    combo->add_item(shell_.Text("language_desktop_text"));
    int selected = 0;
    for (std::size_t i = 0; i < choices_.languages.size(); ++i) {
      combo->add_item(choices_.languages[i].second);
      if (choices_.languages[i].first == choices_.language) selected = static_cast<int>(i) + 1;
    }
    combo->select(selected);
  }
  if (ui::Control* box = window.Find("autostart_checkbox")) {
    box->set_checked(choices_.autostart);
    // When autostart is not possible, the box still shows the stored value but cannot be changed.
    box->set_enabled(choices_.autostart_possible);
  }
  if (ui::Control* box = window.Find("start_hidden_checkbox")) box->set_checked(choices_.start_hidden);
  EnableHidden();
}

// Starting hidden is a way of starting at login: without that it has nothing to act on.
void CSettingsWnd::EnableHidden() {
  if (ui::Control* box = window_ ? window_->Find("start_hidden_checkbox") : nullptr)
    box->set_enabled(choices_.autostart_possible && choices_.autostart);
}

std::optional<int> CSettingsWnd::OnNotify(const ui::Notification& n) {
  if (n.type == "itemselect" && n.sender == "language_combo") {
    // Undoing the offset turns entry 0 into -1; that, or any index out of range, stores an empty
    // code, which follows the desktop.
    const auto index = n.value - 1;
    choices_.language = index >= 0 && static_cast<std::size_t>(index) < choices_.languages.size()
                            ? choices_.languages[static_cast<std::size_t>(index)].first
                            : std::string();
  } else if (n.type == "selectchanged" && n.sender == "autostart_checkbox") {
    choices_.autostart = n.value != 0;
    // The start-hidden box is enabled again or disabled at once, and its value is kept.
    EnableHidden();
  } else if (n.type == "selectchanged" && n.sender == "start_hidden_checkbox") {
    choices_.start_hidden = n.value != 0;
  } else if (n.type == "click") {
    if (n.sender == "ok_btn") return 1;
    if (n.sender == "quit_btn") return kQuit;
    if (n.sender == "rules_btn") return kRules;
    if (n.sender == "cancel_btn" || n.sender == "exit_btn") return 0;
  }
  return std::nullopt;
}

}  // namespace mw
