#include "app/profile_bar.h"

#include "config/text.h"

#include "app/msg_wnd.h"
#include "config/profiles.h"

namespace mw {
namespace {

const ui::FileFilter kProfileFiles{"profile_files_text", {"*.pbin", "*.PBIN"}};


}  // namespace

void CProfileBar::Fill() {
  if (ui::Control* combo = Combo()) {
    combo->clear_items();
    for (const ProfileRecord& profile : p_.store.profiles) combo->add_item(ToUtf8(GetText(profile.name)));
    combo->select(p_.store.current_profile());
  }
  ShowName();
}

void CProfileBar::ShowName() {
  if (ui::Control* name = p_.window.Find("edit_profile_name"))
    name->set_text(ToUtf8(GetText(p_.store.CurrentProfile().name)));
}

void CProfileBar::ShowError(const std::string& text) { p_.shell.ShowError(&p_.window, "warning_title_text", text); }

bool CProfileBar::OnNotify(const ui::Notification& n) {
  if (n.type == "itemselect" && n.sender == "profile_combo") return Switch(static_cast<int>(n.value)), true;
  if (n.type == "killfocus" && n.sender == "edit_profile_name") return Rename(), true;
  if (n.type != "click") return false;
  if (n.sender == "btn_add_profile") return Add(), true;
  if (n.sender == "btn_delete_profile") return Delete(), true;
  if (n.sender == "btn_reset_profile") return Reset(), true;
  if (n.sender == "btn_menu_profile") {
    p_.shell.PopupMenu("profilemenu.xml", p_.window.BelowControl("btn_menu_profile"));
    return true;
  }
  return false;
}

bool CProfileBar::OnMenuCommand(std::string_view command) {
  if (EqualsNoCase(command, "import_profile")) return Import(), true;
  if (EqualsNoCase(command, "export_profile")) return Export(), true;
  return false;
}

void CProfileBar::Switch(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= p_.store.profiles.size()) return;
  if (index == p_.store.current_profile() && !combo_dirty_) return;
  combo_dirty_ = false;
  {
    std::lock_guard lock(p_.store.mutex());
    p_.store.SelectProfile(index);
  }
  if (ui::Control* combo = Combo()) combo->select(index);
  ShowName();
  if (p_.show_profile) p_.show_profile();
}

void CProfileBar::Add() {
  auto added = AddProfile(p_.store);
  if (!added) return ShowError(p_.shell.Text("save_failed_text") + "\n" + added.error());
  if (ui::Control* combo = Combo()) combo->add_item(ToUtf8(GetText(p_.store.profiles[static_cast<std::size_t>(*added)].name)));
  Switch(*added);
}

void CProfileBar::Rename() {
  ui::Control* field = p_.window.Find("edit_profile_name");
  if (!field) return;
  const std::u16string typed = FromUtf8(field->text());
  const std::u16string current = GetText(p_.store.CurrentProfile().name);
  if (EqualsNoCase(typed, current)) return;  // a change of letter case alone is not stored
  const int index = p_.store.current_profile();
  if (!RenameProfile(p_.store, index, typed)) {
    field->set_text(ToUtf8(current));  // taken or empty: the old name comes back
    return;
  }
  const std::string stored = ToUtf8(GetText(p_.store.CurrentProfile().name));
  field->set_text(stored);
  if (ui::Control* combo = Combo()) combo->set_item_text(index, stored);
}

void CProfileBar::Delete() {
  if (p_.store.profiles.size() < 2) return;
  if (ShowMessage(p_.shell, &p_.window, "warning_title_text", "delete_profile_text", true) != 1) return;
  const int index = p_.store.current_profile();
  if (Status deleted = DeleteProfile(p_.store, index); !deleted)
    return ShowError(p_.shell.Text("save_failed_text") + "\n" + deleted.error());
  combo_dirty_ = true;
  if (ui::Control* combo = Combo()) combo->remove_item(index);
  Switch(p_.store.current_profile());
}

void CProfileBar::Reset() {
  if (ShowMessage(p_.shell, &p_.window, "warning_title_text", "reset_profile_text", true) != 1) return;
  ResetCurrentProfile(p_.store);
  ShowName();
  if (p_.show_profile) p_.show_profile();
  if (p_.request_apply) p_.request_apply();
}

void CProfileBar::Import() {
  const auto path = p_.shell.OpenFile(&p_.window, kProfileFiles, p_.data_dir);
  if (!path) return;
  std::vector<Notice> notices;
  auto imported = ImportProfile(p_.store, *path, &notices);
  if (!imported) return ShowError(p_.shell.Text("import_failed_text") + "\n" + imported.error());
  if (ui::Control* combo = Combo())
    combo->add_item(ToUtf8(GetText(p_.store.profiles[static_cast<std::size_t>(*imported)].name)));
  Switch(*imported);
  if (!notices.empty()) ShowError(NoticesText(p_.shell, p_.shell.Text("import_notes_text"), notices));
}

void CProfileBar::Export() {
  const auto path = p_.shell.SaveFile(&p_.window, kProfileFiles, p_.data_dir, "pbin");
  if (!path) return;
  if (Status written = ExportProfile(p_.store, p_.store.current_profile(), *path); !written)
    ShowError(p_.shell.Text("export_failed_text") + "\n" + written.error());
}

}  // namespace mw
