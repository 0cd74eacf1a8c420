/*
 * Drives the folder combo and item list of one record library and hands the selected item to an
 * ItemEditor. ListFolders and ListItems rebuild the shown lists from the store: folders_ parallels
 * the combo, and item_rows_ maps each list row to a library index. SelectFolder and SelectItem set
 * the selection state (folder_sel_, item_sel_ as a library index, item_id_, item_folder_,
 * item_name_) and call the editor's ClearEditor or LoadItem. Adding, renaming, deleting and
 * importing go through AppCore, after which ShowLibrary reselects by name, or Reload re-finds the
 * previous item and refreshes it. OnNotify and OnMenuCommand route the page's events to these
 * actions.
 */
#include "pages/library/library_side.h"

#include "config/text.h"

#include <algorithm>
#include <type_traits>

#include "platform/ui/msg_wnd.h"
#include "store/library_files.h"
#include "core/library.h"

namespace mw {

template <class Rec>
LibrarySide<Rec>::LibrarySide(const LibraryNames& names, ui::Shell& shell, AppCore& core, ItemEditor& editor,
                              std::function<void()> library_changed, std::function<void(const std::string&)> deleted)
    : n_(names),
      shell_(shell),
      core_(core),
      store_(core.store()),
      editor_(editor),
      library_changed_(std::move(library_changed)),
      deleted_(std::move(deleted)) {}

template <class Rec>
const RecordList<Rec>& LibrarySide<Rec>::Library() const {
  return store_.template Library<Rec>();
}

template <class Rec>
bool LibrarySide<Rec>::Saved(const Status& saved) {
  // A name refused in the commit (another program took it after the dialog) is the dialog's message.
  if (!saved) ShowError(shell_.Text("save_failed_text") + "\n" + shell_.Text(saved.error()));
  return saved.ok();
}

template <class Rec>
void LibrarySide<Rec>::ShowLibrary(std::u16string_view folder, std::u16string_view item) {
  // FillFolderList selects the first folder, so an unknown folder name below leaves that one shown
  // with no item selected.
  FillFolderList();
  const auto f = std::find_if(folders_.begin(), folders_.end(), [&](const std::u16string& n) { return EqualsNoCase(n, folder); });
  if (f == folders_.end()) return;
  SelectFolder(static_cast<int>(f - folders_.begin()));
  // An empty or unmatched item name leaves no item selected, since SelectFolder has already
  // unselected.
  for (std::size_t row = 0; row < item_rows_.size(); ++row)
    if (EqualsNoCase(GetText(Library()[static_cast<std::size_t>(item_rows_[row])].name), item))
      return SelectItem(static_cast<int>(row));
}

template <class Rec>
void LibrarySide<Rec>::Reload() {
  // Positions and the folder list are those of the library before the reload: the item is
  // found again by its row id (by its folder and name when it has none yet).
  int at = -1;
  // at stays -1 when nothing was selected.
  if (item_sel_ >= 0) {
    // An id of 0 means the item has none yet, so it is searched for by folder and name instead.
    if (item_id_ != 0)
      at = std::is_same_v<Rec, MacroRecord> ? store_.MacroPosition(item_id_) : store_.GunPosition(item_id_);
    else
      at = FindLibraryItem(Library().records(), item_folder_, item_name_, item_sel_);
  }
  std::u16string folder = folder_sel_ >= 0 ? folders_[static_cast<std::size_t>(folder_sel_)] : std::u16string();
  if (at >= 0) folder = GetText(Library()[static_cast<std::size_t>(at)].folder);  // renamed elsewhere, say
  ListFolders();
  const auto f = std::find_if(folders_.begin(), folders_.end(), [&](const std::u16string& n) { return EqualsNoCase(n, folder); });
  if (f == folders_.end()) {  // the folder is gone: shown as at the start
    if (!folders_.empty()) return SelectFolder(0);
    folder_sel_ = -1;
    item_rows_.clear();
    if (auto* list = C(n_.list)) list->clear_items();
    Unselect();
    return UpdateButtons();
  }
  ListItems(static_cast<int>(f - folders_.begin()));
  // at of -1 can never be in item_rows_, since that list holds only library indices.
  const auto row = std::find(item_rows_.begin(), item_rows_.end(), at);
  if (at < 0 || row == item_rows_.end()) {  // nothing was selected, or it is gone: never another item
    Unselect();
    return UpdateButtons();
  }
  if (auto* list = C(n_.list)) list->select(static_cast<int>(row - item_rows_.begin()));
  item_sel_ = at;
  item_folder_ = GetText(Library()[static_cast<std::size_t>(at)].folder);
  item_name_ = GetText(Library()[static_cast<std::size_t>(at)].name);
  // RefreshItem, not LoadItem, so fields the store did not change keep what is being typed in
  // them.
  editor_.RefreshItem(at);
  UpdateButtons();
}

template <class Rec>
void LibrarySide<Rec>::Unselect() {
  item_sel_ = -1;
  item_id_ = 0;
  item_folder_.clear();
  item_name_.clear();
  // The editor is cleared together with the selection, so it never shows an item the list no
  // longer marks.
  if (auto* list = C(n_.list)) list->select(-1);
  editor_.ClearEditor();
}

template <class Rec>
void LibrarySide<Rec>::ShowError(const std::string& text) {
  shell_.ShowError(window_, "warning_title_text", text);
}

template <class Rec>
bool LibrarySide<Rec>::Confirm(const char* text_key, const std::u16string& name, const std::vector<ButtonUse>& uses) {
  // The confirmation names every button the deletion sets back, in every profile.
  std::string more;
  if (!uses.empty()) {
    // Example: 11 uses list the first 8 buttons and one line for the 3 more.
    constexpr std::size_t kNamed = 8;
    more = shell_.Text("delete_uses_text");
    for (std::size_t i = 0; i < uses.size() && i < kNamed; ++i)
      more += "\n• " + FillIn(shell_.Text("delete_use_text"), {ToUtf8(uses[i].profile), std::to_string(uses[i].button)});
    if (uses.size() > kNamed) more += "\n• " + FillIn(shell_.Text("more_uses_text"), {std::to_string(uses.size() - kNamed)});
  }
  // Only a dialog result of 1 counts as consent.
  return ConfirmNamed(shell_, window_, text_key, ToUtf8(name), more) == 1;
}

template <class Rec>
void LibrarySide<Rec>::NoteDeleted(const std::u16string& name, std::size_t buttons) {
  if (!deleted_) return;
  // Two short lines: the note has little room beside the tabs.
  std::string note = FillIn(shell_.Text("deleted_note_text"), {ToUtf8(name)});
  // With no buttons reset the note is just the deleted name.
  if (buttons == 1) note += "\n" + shell_.Text("one_button_reset_note_text");
  if (buttons > 1) note += "\n" + FillIn(shell_.Text("buttons_reset_note_text"), {std::to_string(buttons)});
  deleted_(note);
}

template <class Rec>
std::optional<std::u16string> LibrarySide<Rec>::AskName(NameMode mode, std::u16string folder, std::u16string preset,
                                                        std::optional<std::u16string> initial) {
  CEditName<Rec> dialog(shell_, n_.name_texts, mode, Library(), std::move(folder), std::move(preset), std::move(initial));
  // A name comes back only when the dialog ends with 1, its accept result.
  if (shell_.RunDialog(window_, CEditName<Rec>::kLayout, dialog) != 1) return std::nullopt;
  return dialog.name();
}

template <class Rec>
void LibrarySide<Rec>::ListFolders() {
  // Only folder_sel_ is left untouched here; callers must follow with ListItems or SelectFolder so
  // it matches the new list.
  folders_.clear();
  if (auto* combo = C(n_.combo)) combo->clear_items();
  for (const Rec& r : Library()) {
    // Each folder is one record with is_folder 1; folders are listed in library order.
    if (r.is_folder != 1) continue;
    folders_.push_back(GetText(r.folder));
    if (auto* combo = C(n_.combo)) combo->add_item(ToUtf8(folders_.back()));
  }
}

template <class Rec>
void LibrarySide<Rec>::ListItems(int row) {
  folder_sel_ = row;
  if (auto* combo = C(n_.combo)) combo->select(row);
  const std::u16string& folder = folders_[static_cast<std::size_t>(row)];
  item_rows_.clear();
  ui::Control* list = C(n_.list);
  if (list) list->clear_items();
  const std::vector<Rec>& library = Library();
  for (std::size_t i = 0; i < library.size(); ++i) {
    // Example: library [folder a (0), a/x (1), folder b (2), a/y (3)] gives item_rows_ {1, 3} for
    // folder a; folders are matched without regard to case.
    if (library[i].is_folder != 0 || !EqualsNoCase(GetText(library[i].folder), folder)) continue;
    item_rows_.push_back(static_cast<int>(i));
    if (list) list->add_item(ToUtf8(GetText(library[i].name)));
  }
}

template <class Rec>
void LibrarySide<Rec>::FillFolderList() {
  ListFolders();
  if (!folders_.empty()) {
    SelectFolder(0);
  } else {
    folder_sel_ = -1;
    item_rows_.clear();
    if (auto* list = C(n_.list)) list->clear_items();
    Unselect();
    UpdateButtons();
  }
}

template <class Rec>
void LibrarySide<Rec>::SelectFolder(int row) {
  // Out-of-range rows, such as -1 from a cleared combo, are ignored.
  if (row < 0 || static_cast<std::size_t>(row) >= folders_.size()) return;
  ListItems(row);
  Unselect();
  UpdateButtons();
}

template <class Rec>
void LibrarySide<Rec>::SelectItem(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= item_rows_.size()) return;
  if (auto* list = C(n_.list)) list->select(row);
  item_sel_ = item_rows_[static_cast<std::size_t>(row)];
  const Rec& item = Library()[static_cast<std::size_t>(item_sel_)];
  // The id is kept so Reload can find the item again after indices shift.
  item_id_ = std::is_same_v<Rec, MacroRecord> ? store_.MacroId(item_sel_) : store_.GunId(item_sel_);
  item_folder_ = GetText(item.folder);
  item_name_ = GetText(item.name);
  editor_.LoadItem(item_sel_);
  UpdateButtons();
}

// "−" is live only with something to delete. The "⋯" menus stay live: their import entries
// need no selection (an empty library is filled that way).
template <class Rec>
void LibrarySide<Rec>::UpdateButtons() {
  if (auto* b = C(n_.delete_folder)) b->set_enabled(folder_sel_ >= 0);
  if (auto* b = C(n_.delete_item)) b->set_enabled(item_sel_ >= 0);
}

template <class Rec>
void LibrarySide<Rec>::AddFolder() {
  const auto name = AskName(NameMode::kAddFolder, u"", u"");
  if (!name) return;
  // On a failed commit the view is rebuilt from the store so it matches what was actually saved.
  if (!Saved(core_.template AddLibraryFolder<Rec>(*name))) return Reload();
  ShowLibrary(*name, u"");
}

template <class Rec>
void LibrarySide<Rec>::AddItem() {
  // An item can be added only inside a selected folder.
  if (folder_sel_ < 0) return;
  const std::u16string folder = folders_[static_cast<std::size_t>(folder_sel_)];
  const auto name = AskName(NameMode::kAddItem, folder, u"");
  if (!name) return;
  const auto added = core_.template AddLibraryItem<Rec>(folder, *name);
  if (!Saved(added ? Status() : Status(Error{added.error()}))) return Reload();
  ShowLibrary(folder, *name);
}

template <class Rec>
void LibrarySide<Rec>::RenameFolder() {
  if (folder_sel_ < 0) return;
  const std::u16string old = folders_[static_cast<std::size_t>(folder_sel_)];
  const auto name = AskName(NameMode::kRenameFolder, u"", old);
  if (!name) return;
  std::u16string item;
  // The selected item's name is taken before the rename so it can be reselected in the renamed
  // folder.
  if (item_sel_ >= 0 && static_cast<std::size_t>(item_sel_) < Library().size())
    item = GetText(Library()[static_cast<std::size_t>(item_sel_)].name);
  const bool saved = Saved(core_.template RenameLibraryFolder<Rec>(old, *name));
  ShowLibrary(saved ? *name : old, item);
}

template <class Rec>
void LibrarySide<Rec>::RenameItem(std::optional<std::u16string> typed) {
  if (item_sel_ < 0 || static_cast<std::size_t>(item_sel_) >= Library().size()) return;
  const Rec& item = Library()[static_cast<std::size_t>(item_sel_)];
  const std::u16string folder = GetText(item.folder), old = GetText(item.name);
  const auto name = AskName(NameMode::kRenameItem, folder, old, std::move(typed));
  // A cancelled rename puts the stored name back into the name field, undoing any typing there.
  if (!name) {
    if (auto* edit = C(n_.name_edit)) edit->set_text(ToUtf8(old));
    return;
  }
  const auto renamed = core_.template RenameLibraryItem<Rec>(folder, old, item_sel_, *name);
  const bool saved = Saved(renamed ? Status() : Status(Error{renamed.error()}));
  ShowLibrary(folder, saved ? *name : old);
  // Bindings are refreshed only when the rename touched the current profile.
  NotifyLibraryChanged(renamed && renamed->current_profile_touched);
}

template <class Rec>
void LibrarySide<Rec>::DeleteFolder() {
  if (folders_.empty() || folder_sel_ < 0) return;
  const std::u16string folder = folders_[static_cast<std::size_t>(folder_sel_)];
  // The uses are counted before deletion, for the confirmation and the note afterwards.
  const auto uses = ButtonsPlaying<Rec>(store_.profiles, Library(), folder);
  if (!Confirm(n_.delete_folder_text, folder, uses)) return;
  const int row = folder_sel_;
  const LibraryChange change = core_.template DeleteLibraryFolder<Rec>(folder);
  if (!change.saved) ShowError(shell_.Text("save_failed_text") + "\n" + change.saved.error());
  // The list is rebuilt whether or not the save succeeded, since the store may have changed either
  // way.
  FillFolderList();
  NotifyLibraryChanged(change.current_profile_touched);
  if (!change.saved) {
    const auto f = std::find_if(folders_.begin(), folders_.end(), [&](const std::u16string& n) { return EqualsNoCase(n, folder); });
    if (f != folders_.end()) SelectFolder(static_cast<int>(f - folders_.begin()));
    return;
  }
  NoteDeleted(folder, uses.size());
  // The neighbour takes the deleted folder's place, e.g. deleting row 2 of 3 leaves 2 folders and
  // selects row min(2, 1) = 1.
  if (!folders_.empty()) SelectFolder(std::min(row, static_cast<int>(folders_.size()) - 1));
}

template <class Rec>
void LibrarySide<Rec>::DeleteItem() {
  // The selection must be one of the shown rows to be deleted.
  const auto it = std::find(item_rows_.begin(), item_rows_.end(), item_sel_);
  if (item_sel_ < 0 || it == item_rows_.end()) return;
  const int row = static_cast<int>(it - item_rows_.begin());
  const Rec& item = Library()[static_cast<std::size_t>(item_sel_)];
  const std::u16string folder = GetText(item.folder), name = GetText(item.name);
  const auto uses = ButtonsPlaying<Rec>(store_.profiles, Library(), folder, name);
  if (!Confirm(n_.delete_item_text, name, uses)) return;
  const auto deleted = core_.template DeleteLibraryItem<Rec>(folder, name, item_sel_);
  const bool saved = Saved(deleted ? Status() : Status(Error{deleted.error()}));
  NotifyLibraryChanged(deleted && deleted->current_profile_touched);
  if (!saved) return ShowLibrary(folder, name);
  // The note appears only if the store found the item to delete.
  if (deleted->found) NoteDeleted(name, uses.size());
  ShowLibrary(folder, u"");
  if (item_rows_.empty()) return editor_.ClearEditor();
  // Example: deleting row 4 of 5 leaves 4 rows, so row min(4, 3) = 3, the new last one, is
  // selected.
  SelectItem(std::min(row, static_cast<int>(item_rows_.size()) - 1));
}

template <class Rec>
void LibrarySide<Rec>::ImportItem() {
  const auto path = shell_.OpenFile(window_, n_.item_files);
  if (!path) return;
  std::optional<std::u16string> folder;
  // The item goes into the selected folder if there is one; otherwise the import decides.
  if (folder_sel_ >= 0) folder = folders_[static_cast<std::size_t>(folder_sel_)];
  auto index = core_.template ImportLibraryItem<Rec>(*path, folder);
  if (!index) {
    ShowError(shell_.Text("import_failed_text") + "\n" + index.error());
    return Reload();
  }
  const Rec& item = Library()[static_cast<std::size_t>(*index)];
  // The imported item is shown in its own folder, which may differ from the selected one.
  ShowLibrary(GetText(item.folder), GetText(item.name));
}

template <class Rec>
void LibrarySide<Rec>::ImportFolder() {
  const auto path = shell_.OpenFile(window_, n_.folder_files);
  if (!path) return;
  auto folder = core_.template ImportLibraryFolder<Rec>(*path);
  if (!folder) {
    ShowError(shell_.Text("import_failed_text") + "\n" + folder.error());
    return Reload();
  }
  ShowLibrary(*folder, u"");
}

template <class Rec>
void LibrarySide<Rec>::ExportItem() {
  if (item_sel_ < 0 || static_cast<std::size_t>(item_sel_) >= Library().size()) return;
  const Rec& item = Library()[static_cast<std::size_t>(item_sel_)];
  // The save dialog is prefilled with the item's name and the item suffix.
  const auto path = shell_.SaveFile(window_, n_.item_files, n_.item_suffix, ToUtf8(GetText(item.name)));
  if (!path) return;
  if (Status written = WriteItemFile(*path, Library()[static_cast<std::size_t>(item_sel_)]); !written)
    ShowError(shell_.Text("export_failed_text") + "\n" + written.error());
}

template <class Rec>
void LibrarySide<Rec>::ExportFolder() {
  if (folder_sel_ < 0) return;
  const auto path = shell_.SaveFile(window_, n_.folder_files, n_.folder_suffix,
                                    ToUtf8(folders_[static_cast<std::size_t>(folder_sel_)]));
  if (!path) return;
  if (Status written = WriteFolderFile(*path, Library(), folders_[static_cast<std::size_t>(folder_sel_)]); !written)
    ShowError(shell_.Text("export_failed_text") + "\n" + written.error());
}

template <class Rec>
bool LibrarySide<Rec>::OnNotify(const ui::Notification& n) {
  const std::string& s = n.sender;
  // The comma operator runs the action and returns true; an out-of-range value is dropped by
  // SelectFolder's guard.
  if (n.type == "itemselect" && s == n_.combo) return SelectFolder(static_cast<int>(n.value)), true;
  if (n.type == "itemselect" && s == n_.list) return SelectItem(static_cast<int>(n.value)), true;
  if (n.type == "killfocus" && s == n_.name_edit) {
    // Leaving the field with a changed name renames through the name dialog, prefilled with
    // what was typed; leaving it unchanged (tabbing through) asks nothing.
    if (item_sel_ >= 0 && static_cast<std::size_t>(item_sel_) < Library().size()) {
      const ui::Control* edit = C(n_.name_edit);
      const std::u16string typed = edit ? FromUtf8(edit->text()) : std::u16string();
      // The comparison is case-sensitive, so a case-only change opens the dialog, which then
      // closes as a cancel and restores the stored name.
      if (typed != GetText(Library()[static_cast<std::size_t>(item_sel_)].name)) RenameItem(typed);
    }
    return true;
  }
  if (n.type != "click") return false;
  if (s == n_.add_folder) return AddFolder(), true;
  if (s == n_.delete_folder) return DeleteFolder(), true;
  if (s == n_.add_item) return AddItem(), true;
  if (s == n_.delete_item) return DeleteItem(), true;
  // The popup opens below the button only when a window is set.
  if (s == n_.menu_folder && window_) return shell_.PopupMenu(n_.folder_menu_file, window_->BelowControl(s)), true;
  if (s == n_.menu_item && window_) return shell_.PopupMenu(n_.item_menu_file, window_->BelowControl(s)), true;
  return false;
}

template <class Rec>
bool LibrarySide<Rec>::OnMenuCommand(std::string_view c) {
  // Menu commands match without regard to case.
  if (EqualsNoCase(c, n_.rename_folder_command)) return RenameFolder(), true;
  if (EqualsNoCase(c, n_.import_folder_command)) return ImportFolder(), true;
  if (EqualsNoCase(c, n_.export_folder_command)) return ExportFolder(), true;
  // Called with no typed name, the dialog starts from the stored one.
  if (EqualsNoCase(c, n_.rename_item_command)) return RenameItem(), true;
  if (EqualsNoCase(c, n_.import_item_command)) return ImportItem(), true;
  if (EqualsNoCase(c, n_.export_item_command)) return ExportItem(), true;
  return false;
}

// The template is defined in this file, so each record type it serves is instantiated here.
template class LibrarySide<MacroRecord>;
template class LibrarySide<GunRecord>;

}  // namespace mw
