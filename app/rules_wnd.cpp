/*
 * Drives the rules dialog. Init fills the window picker, the profile combo and the pause box from
 * the parts handed in, then Fill reads the rules back from the core into rules_ and rebuilds the
 * list and the fallback combo. OnNotify turns a control's notification into a core call (add,
 * move, switch, remove, set fallback) and passes its status to Change, which refills from the core
 * and reruns ShowTest. ShowTest runs ChooseProfile with the last front window against rules_. Init
 * must set window_ before the other members use it.
 */
#include "app/rules_wnd.h"

#include <filesystem>

#include "config/text.h"

namespace mw {
namespace {

// The name a rule is best made with: the Wayland app id, else X11's class (the second string
// of WM_CLASS, steadier than the instance a program may vary).
std::string AppOf(const FrontWindow& w) {
  if (!w.app_id.empty()) return w.app_id;
  return w.classes.empty() ? std::string() : w.classes.back();
}

}  // namespace

std::string CRulesWnd::WindowText(const FrontWindow& w) {
  std::string app = AppOf(w);
  // With neither an app id nor a class, the executable's file name is used instead, e.g.
  // "/usr/bin/foo" gives "foo".
  if (app.empty() && !w.exe.empty()) app = std::filesystem::path(w.exe).filename().string();
  // Titles come from other programs: one line, and not endless.
  std::string title;
  // Only the first 80 bytes are kept, and any byte below 0x20 (newline, tab) becomes a space; the
  // unsigned cast lets UTF-8 bytes of 0x80 and up pass unchanged.
  for (char c : w.title.substr(0, 80)) title += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  if (w.title.size() > 80) title += "…";
  if (title.empty()) return app;
  // The result is "app — title", the title alone, the app alone, or empty when both are empty.
  return app.empty() ? title : app + " \u2014 " + title;
}

std::string CRulesWnd::RuleText(ui::Shell& shell, const FollowRule& rule) {
  std::string matches;
  const auto add = [&](const char* key, const std::string& text) {
    // Only non-empty fields add a "label: value" part, joined by a middle dot, so a rule matching
    // on the title alone shows one part before the arrow.
    if (!text.empty()) matches += (matches.empty() ? "" : " \u00b7 ") + shell.Text(key) + ": " + text;
  };
  add("rules_app_text", rule.app);
  add("rules_exe_text", rule.exe);
  add("rules_title_contains_text", rule.title);
  std::string profile = ToUtf8(rule.profile_name);
  // A profile id of 0 shows the stored name inside the rules_deleted_text wording.
  if (rule.profile == 0) profile = FillIn(shell.Text("rules_deleted_text"), {profile});
  std::string line = matches + " \u2192 " + profile;
  if (!rule.enabled) line += " " + shell.Text("rules_off_text");
  return line;
}

void CRulesWnd::Init(ui::Window& window) {
  window_ = &window;
  if (ui::Control* pick = window.Find("pick_combo")) {
    pick->clear_items();
    // Entry 0 is the hint, so open window i sits at combo index i+1; OnNotify undoes that offset.
    // With no open windows only the hint is shown and the combo is disabled.
    pick->add_item(p_.shell.Text("rules_pick_hint_text"));
    for (const FrontWindow& w : p_.open_windows) pick->add_item(WindowText(w));
    pick->select(0);
    pick->set_enabled(!p_.open_windows.empty());
  }
  const auto& profiles = p_.core.store().profiles;
  if (ui::Control* combo = window.Find("profile_combo")) {
    combo->clear_items();
    // The combo follows the order of store().profiles, so its index is the one AddRule is given.
    for (const ProfileRecord& profile : profiles) combo->add_item(ToUtf8(GetText(profile.name)));
    combo->select(p_.core.store().current_profile());
  }
  if (ui::Control* box = window.Find("pause_checkbox")) box->set_checked(p_.paused);
  if (ui::Control* label = window.Find("watch_label"))
    label->set_text(p_.watcher.empty() ? FillIn(p_.shell.Text("rules_cannot_see_text"), {p_.why_not_seen})
                                       : FillIn(p_.shell.Text("rules_watch_text"), {p_.watcher}));
  // The list is empty until Fill runs, so selecting row 0 and enabling the buttons must come after
  // it.
  Fill();
  if (ui::Control* list = window.Find("rules_list"); list && list->item_count() > 0) list->select(0);
  EnableButtons();
  ShowTest();
}

void CRulesWnd::Fill() {
  auto rules = p_.core.Rules();
  if (!rules) {
    // When the rules cannot be read, rules_, the list and the fallback combo keep their earlier
    // contents.
    p_.shell.ShowError(window_, "warning_title_text", rules.error());
    return;
  }
  rules_ = std::move(*rules);
  if (ui::Control* list = window_->Find("rules_list")) {
    // The old row is selected again only if it still exists: row 3 in a list that now holds 3
    // rules leaves nothing selected.
    const int selected = list->selected();
    list->clear_items();
    for (const FollowRule& rule : rules_.rules) list->add_item(RuleText(p_.shell, rule));
    if (selected >= 0 && selected < list->item_count()) list->select(selected);
  }
  if (ui::Control* combo = window_->Find("fallback_combo")) {
    combo->clear_items();
    combo->add_item(p_.shell.Text("rules_keep_text"));
    const auto& profiles = p_.core.store().profiles;
    int chosen = 0;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      combo->add_item(ToUtf8(GetText(profiles[i].name)));
      // Entry 0 means no fallback and profile i sits at i+1; a fallback id that no profile has
      // leaves entry 0 selected.
      if (rules_.fallback && p_.core.store().ProfileId(static_cast<int>(i)) == *rules_.fallback) chosen = static_cast<int>(i) + 1;
    }
    combo->select(chosen);
  }
  EnableButtons();
}

void CRulesWnd::EnableButtons() {
  const int selected = Selected();
  for (const char* button : {"up_btn", "down_btn", "toggle_btn", "remove_btn"})
    if (ui::Control* b = window_->Find(button)) b->set_enabled(selected >= 0);
  // Up and down are then narrowed: with 3 rules and row 2 selected, up stays on and down goes off.
  if (ui::Control* up = window_->Find("up_btn")) up->set_enabled(selected > 0);
  if (ui::Control* down = window_->Find("down_btn"))
    down->set_enabled(selected >= 0 && selected + 1 < static_cast<int>(rules_.rules.size()));
}

int CRulesWnd::Selected() const {
  const ui::Control* list = window_ ? window_->Find("rules_list") : nullptr;
  const int selected = list ? list->selected() : -1;
  // A list row beyond rules_ counts as no selection.
  return selected >= 0 && selected < static_cast<int>(rules_.rules.size()) ? selected : -1;
}

void CRulesWnd::ShowTest() {
  ui::Control* label = window_->Find("front_label");
  if (!label) return;
  if (!p_.last_front) return label->set_text(p_.shell.Text("rules_front_none_text"));
  const FollowChoice choice = ChooseProfile(rules_, *p_.last_front);
  std::string text = FillIn(p_.shell.Text("rules_front_text"), {WindowText(*p_.last_front)}) + "\n";
  // choice.rule is zero-based but is shown from 1, so rule 0 appears as "1".
  if (choice.rule >= 0) {
    text += FillIn(p_.shell.Text("rules_match_text"),
                   {std::to_string(choice.rule + 1), RuleText(p_.shell, rules_.rules[static_cast<std::size_t>(choice.rule)])});
  } else {
    std::string fallback = p_.shell.Text("rules_keeps_text");
    if (rules_.fallback) {
      fallback = ToUtf8(rules_.fallback_name);
      if (*rules_.fallback == 0) fallback = FillIn(p_.shell.Text("rules_deleted_text"), {fallback});
    }
    text += FillIn(p_.shell.Text("rules_no_match_text"), {fallback});
  }
  label->set_text(text);
}

void CRulesWnd::Change(const Status& done) {
  if (!done) p_.shell.ShowError(window_, "warning_title_text", done.error());
  Fill();
  ShowTest();
}

std::optional<int> CRulesWnd::OnNotify(const ui::Notification& n) {
  const auto text_of = [&](const char* name) {
    const ui::Control* c = window_->Find(name);
    return c ? c->text() : std::string();
  };
  const auto set_text = [&](const char* name, const std::string& text) {
    if (ui::Control* c = window_->Find(name)) c->set_text(text);
  };
  if (n.type == "itemselect" && n.sender == "pick_combo") {
    // A value of 0 is the hint and does nothing; value v picks open_windows[v-1].
    if (n.value < 1 || static_cast<std::size_t>(n.value) > p_.open_windows.size()) return std::nullopt;
    const FrontWindow& w = p_.open_windows[static_cast<std::size_t>(n.value - 1)];
    set_text("app_edit", AppOf(w));
    // The executable's name is filled in only when the window has neither an app id nor a class.
    set_text("exe_edit", AppOf(w).empty() ? std::filesystem::path(w.exe).filename().string() : std::string());
    set_text("title_edit", "");
    return std::nullopt;
  }
  if (n.type == "itemselect" && n.sender == "rules_list") {
    EnableButtons();
    return std::nullopt;
  }
  if (n.type == "itemselect" && n.sender == "fallback_combo") {
    const int chosen = n.value;
    if (chosen == 0) {
      // Entry 0 clears the fallback only if one is set. Another entry saves only when that
      // profile's id differs from the current fallback; with none set, -1 is compared.
      if (rules_.fallback) Change(p_.core.SetFallback(std::nullopt));
    } else if (chosen > 0 && p_.core.store().ProfileId(chosen - 1) != rules_.fallback.value_or(-1)) {
      Change(p_.core.SetFallback(std::to_string(chosen - 1)));
    }
    return std::nullopt;
  }
  if (n.type == "selectchanged" && n.sender == "pause_checkbox") {
    if (p_.set_paused) p_.set_paused(n.value != 0);
    return std::nullopt;
  }
  // A rule is added by the Add button or by Return in any of the three match fields.
  const bool add = (n.type == "click" && n.sender == "add_btn") ||
                   (n.type == "return" && (n.sender == "app_edit" || n.sender == "exe_edit" || n.sender == "title_edit"));
  if (add) {
    FollowRule rule;
    rule.app = text_of("app_edit");
    rule.exe = text_of("exe_edit");
    rule.title = text_of("title_edit");
    if (rule.app.empty() && rule.exe.empty() && rule.title.empty()) {
      p_.shell.ShowError(window_, "warning_title_text", p_.shell.Text("rules_needs_match_text"));
      return std::nullopt;
    }
    const ui::Control* profile = window_->Find("profile_combo");
    // The profile goes to the core as its combo index in text; without the combo, index 0 is used.
    const Status done = p_.core.AddRule(rule, std::to_string(profile ? profile->selected() : 0));
    if (done) {
      for (const char* edit : {"app_edit", "exe_edit", "title_edit"}) set_text(edit, "");
      if (ui::Control* pick = window_->Find("pick_combo")) pick->select(0);
      Change(done);
      // The new rule is last, so its row is selected after Change refills the list, and the second
      // Fill keeps it selected and enables the buttons for it.
      if (ui::Control* list = window_->Find("rules_list")) list->select(list->item_count() - 1);
      Fill();
    } else {
      Change(done);
    }
    return std::nullopt;
  }
  // Other notifications that are not clicks are ignored; close and exit end the dialog with 0.
  if (n.type != "click") return std::nullopt;
  if (n.sender == "close_btn" || n.sender == "exit_btn") return 0;
  if (n.sender == "test_btn") {
    // The rules are read again first, so a change saved by another program is tested too.
    Fill();
    ShowTest();
    return std::nullopt;
  }
  const int selected = Selected();
  if (selected < 0) return std::nullopt;
  ui::Control* list = window_->Find("rules_list");
  if (n.sender == "up_btn" || n.sender == "down_btn") {
    // Up goes to the row above and down to the row below. Selecting the target before Change lets
    // Fill keep the selection on the moved rule.
    const int to = selected + (n.sender == "up_btn" ? -1 : 1);
    const Status done = p_.core.MoveRule(selected, to);
    if (done && list) list->select(to);
    Change(done);
  } else if (n.sender == "toggle_btn") {
    Change(p_.core.EnableRule(selected, !rules_.rules[static_cast<std::size_t>(selected)].enabled));
  } else if (n.sender == "remove_btn") {
    const Status done = p_.core.RemoveRule(selected);
    // The item count is still the one from before the removal: removing row 2 of 3 selects min(2,
    // 1) = 1, and removing the only rule selects -1.
    if (done && list) list->select(std::min(selected, list->item_count() - 2));
    Change(done);
  }
  return std::nullopt;
}

}  // namespace mw
