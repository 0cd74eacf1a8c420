/*
 * The profile bar keeps its combo and name field in step with the store, and turns their
 * notifications and menu commands into AppCore calls. Each change that may reach the disk is
 * followed by Fill, so the bar shows what the store holds even after a failed save. shown_name_ is
 * the last name put in the field, which lets Refresh tell typing apart. combo_dirty_ lets Switch
 * go ahead after Add or Import even when the new index is already the current one.
 */
#include "app/profile_bar.h"

#include "config/text.h"

#include "platform/ui/msg_wnd.h"

namespace mw {
namespace {

// Both letter cases of the extension are listed for the open and save dialogs.
const ui::FileFilter kProfileFiles{"profile_files_text", {"*.pbin", "*.PBIN"}};
// What `mwctl config apply` takes back.
const ui::FileFilter kConfigurationFiles{"configuration_files_text", {"*.conf", "*.txt"}};


}  // namespace

void CProfileBar::Fill() {
  if (ui::Control* combo = Combo()) {
    combo->clear_items();
    for (const ProfileRecord& profile : store().profiles) combo->add_item(ToUtf8(GetText(profile.name)));
    combo->select(store().current_profile());
  }
  // The combo now matches the store, so a later Switch to the current index is skipped.
  combo_dirty_ = false;
  ShowName();
}

void CProfileBar::EnableDelete() {
  // The last profile cannot go: "−" says so by being off.
  if (ui::Control* minus = p_.window.Find("btn_delete_profile")) minus->set_enabled(store().profiles.size() > 1);
}

void CProfileBar::Refresh() {
  ui::Control* name = p_.window.Find("edit_profile_name");
  // A name being typed is kept: it differs from the one shown last.
  const bool typing = name && name->text() != shown_name_;
  const std::string typed = typing ? name->text() : std::string();
  // Fill rewrites the field through ShowName. The typed text is put back afterwards, and because
  // it still differs from shown_name_, the next Refresh keeps it too.
  Fill();
  if (typing) name->set_text(typed);
}

void CProfileBar::ShowName() {
  EnableDelete();
  // shown_name_ is set before the field so that Refresh compares against exactly what was shown.
  shown_name_ = ToUtf8(GetText(store().CurrentProfile().name));
  if (ui::Control* name = p_.window.Find("edit_profile_name")) name->set_text(shown_name_);
}

void CProfileBar::ShowError(const std::string& text) { p_.shell.ShowError(&p_.window, "warning_title_text", text); }

bool CProfileBar::OnNotify(const ui::Notification& n) {
  // Each handled case calls its handler and returns true through the comma operator.
  if (n.type == "itemselect" && n.sender == "profile_combo") return Switch(static_cast<int>(n.value)), true;
  // Return followed by leaving the field calls Rename twice. The second call finds the field equal
  // to the stored name and returns early.
  if ((n.type == "killfocus" || n.type == "return") && n.sender == "edit_profile_name") return Rename(), true;
  if (n.type == "escape" && n.sender == "edit_profile_name") return ShowName(), true;  // the typing is dropped
  // Every case still to test is a click.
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
  if (EqualsNoCase(command, "export_everything")) return ExportEverything(), true;
  return false;
}

void CProfileBar::Switch(int index) {
  // Indexes outside the profile list are ignored.
  if (index < 0 || static_cast<std::size_t>(index) >= store().profiles.size()) return;
  // Picking the current profile again does nothing unless Add or Import set combo_dirty_.
  if (index == store().current_profile() && !combo_dirty_) return;
  combo_dirty_ = false;
  p_.core.SwitchProfile(index);
  // The combo follows the store's current profile, not the index asked for.
  if (ui::Control* combo = Combo()) combo->select(store().current_profile());
  ShowName();
  if (p_.show_profile) p_.show_profile();
}

void CProfileBar::Add() {
  auto added = p_.core.AddProfile();
  Fill();  // the list as it is on disk, whether or not the save worked
  if (!added) {
    if (p_.show_profile) p_.show_profile();
    return ShowError(p_.shell.Text("save_failed_text") + "\n" + added.error());
  }
  // This forces Switch to reload the pages even when the new index equals the current one.
  combo_dirty_ = true;
  Switch(*added);
}

void CProfileBar::Rename() {
  ui::Control* field = p_.window.Find("edit_profile_name");
  if (!field) return;
  const std::u16string typed = FromUtf8(field->text());
  const std::u16string current = GetText(store().CurrentProfile().name);
  // Compared without letter case: typing "Gaming" over "gaming" counts as no change, and the field
  // goes back to the stored spelling.
  if (EqualsNoCase(typed, current)) {
    if (typed != current) ShowName();  // a change of letter case alone is not stored
    return;
  }
  // Emptied: the old name comes back (as Escape would). Taken: it comes back and says why, or the
  // user would believe the profile renamed.
  if (Truncated(typed).empty()) return ShowName();
  // The emptiness and clash checks use Truncated(typed), while the core is given the text as
  // typed.
  if (store().ProfileNameExists(Truncated(typed))) {
    ShowName();
    return ShowError(p_.shell.Text("same_profile_text"));
  }
  Status renamed = p_.core.RenameProfile(store().current_profile(), typed);
  Fill();  // the name as it is on disk
  if (!renamed) ShowError(p_.shell.Text("save_failed_text") + "\n" + renamed.error());
}

void CProfileBar::Delete() {
  // This is guarded here as well as by the disabled button, since Delete can be called directly.
  if (store().profiles.size() < 2) return;
  // Only a dialog answer of 1 goes on.
  if (ConfirmNamed(p_.shell, &p_.window, "delete_profile_text", ToUtf8(GetText(store().CurrentProfile().name))) != 1) return;
  Status deleted = p_.core.DeleteProfile(store().current_profile());
  // The list and the pages are refreshed whether or not the delete worked, before any error is
  // shown.
  Fill();
  if (p_.show_profile) p_.show_profile();
  if (!deleted) ShowError(p_.shell.Text("save_failed_text") + "\n" + deleted.error());
}

void CProfileBar::Reset() {
  // Only a dialog answer of 1 resets.
  if (ShowMessage(p_.shell, &p_.window, "warning_title_text", "reset_profile_text", true) != 1) return;
  p_.core.ResetCurrentProfile();
  ShowName();
  if (p_.show_profile) p_.show_profile();
  if (p_.request_apply) p_.request_apply();
}

void CProfileBar::Import() {
  const auto path = p_.shell.OpenFile(&p_.window, kProfileFiles);
  if (!path) return;
  // ImportProfile collects in notices the points that did not stop the import; they are shown
  // after the switch.
  std::vector<Notice> notices;
  auto imported = p_.core.ImportProfile(*path, &notices);
  Fill();
  if (!imported) {
    if (p_.show_profile) p_.show_profile();
    return ShowError(p_.shell.Text("import_failed_text") + "\n" + imported.error());
  }
  combo_dirty_ = true;
  Switch(*imported);
  if (!notices.empty()) ShowError(NoticesText(p_.shell, p_.shell.Text("import_notes_text"), notices));
}

void CProfileBar::Export() {
  // The current profile's name is offered as the file name, with pbin as the extension.
  const auto path =
      p_.shell.SaveFile(&p_.window, kProfileFiles, "pbin", ToUtf8(GetText(store().CurrentProfile().name)));
  if (!path) return;
  if (Status written = p_.core.ExportProfile(store().current_profile(), *path); !written)
    ShowError(p_.shell.Text("export_failed_text") + "\n" + written.error());
}

void CProfileBar::ExportEverything() {
  // Everything goes to one file, offered under the name mousewright with the conf extension.
  const auto path = p_.shell.SaveFile(&p_.window, kConfigurationFiles, "conf", "mousewright");
  if (!path) return;
  if (Status written = p_.core.ExportConfiguration(*path); !written)
    ShowError(p_.shell.Text("export_failed_text") + "\n" + written.error());
}

}  // namespace mw
