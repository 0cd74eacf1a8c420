#pragma once
// The library side shared by the macro and gun tabs: the folder combo and the item list,
// adding, renaming and deleting folders and items through the name dialog, and the exchange
// files. Every change is saved at once; deleting keeps the button bindings consistent.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "core/library.h"
#include "pages/library/edit_name_wnd.h"
#include "platform/ui/ui.h"

namespace mw {

// What differs between the two libraries: control names, texts, files and menu commands.
struct LibraryNames {
  const char* combo;
  const char* list;
  const char* add_folder;
  const char* delete_folder;
  const char* menu_folder;
  const char* add_item;
  const char* delete_item;
  const char* menu_item;
  const char* name_edit;  // the loaded item's name field; losing focus renames
  const char* folder_menu_file;
  const char* item_menu_file;
  const char* delete_folder_text;
  const char* delete_item_text;
  NameTexts name_texts;
  ui::FileFilter item_files;
  ui::FileFilter folder_files;
  const char* item_suffix;
  const char* folder_suffix;
  const char* rename_folder_command;
  const char* import_folder_command;
  const char* export_folder_command;
  const char* rename_item_command;
  const char* import_item_command;
  const char* export_item_command;
};

// The editor half of a tab, which the library side loads and clears.
class ItemEditor {
 public:
  virtual ~ItemEditor() = default;
  virtual void LoadItem(int index) = 0;  // -1 clears
  // The loaded item again, now at `index`, after another program changed the store: only what
  // changed there is shown afresh, so a field being typed in keeps its typing.
  virtual void RefreshItem(int index) = 0;
  virtual void ClearEditor() = 0;
  // Writes the editor into the library entry, saves and propagates it.
  virtual void SaveCurrent() = 0;
};

template <class Rec>
class LibrarySide {
 public:
  // `deleted` gets a short note of each deletion made here, for the window to show with Undo.
  LibrarySide(const LibraryNames& names, ui::Shell& shell, AppCore& core, ItemEditor& editor,
              std::function<void()> library_changed, std::function<void(const std::string&)> deleted = {});

  void Init(ui::Window& window) { window_ = &window; }
  void FillFolderList();
  // The lists rebuilt from the store (another process changed it), keeping the selected item
  // by its row id (or nothing selected when it is gone) and the selected folder by its name.
  void Reload();
  bool OnNotify(const ui::Notification& n);
  bool OnMenuCommand(std::string_view command);

  void SelectFolder(int row);
  void SelectItem(int row);
  void AddFolder();
  void AddItem();
  void RenameFolder();
  // From the menu; or from the name field, with the name typed there.
  void RenameItem(std::optional<std::u16string> typed = std::nullopt);
  void DeleteFolder();
  void DeleteItem();
  void ImportItem();
  void ImportFolder();
  void ExportItem();
  void ExportFolder();

  int selected_item() const { return item_sel_; }
  int selected_folder() const { return folder_sel_; }
  // Tells the main window when the current profile's bindings changed (its message 1127).
  void NotifyLibraryChanged(bool current_profile_touched) {
    if (current_profile_touched && library_changed_) library_changed_();
  }


 private:
  const RecordList<Rec>& Library() const;
  std::optional<std::u16string> AskName(NameMode mode, std::u16string folder, std::u16string preset,
                                        std::optional<std::u16string> initial = std::nullopt);
  // Asks before deleting `name`, naming the buttons `uses` that go back to their defaults.
  bool Confirm(const char* text_key, const std::u16string& name, const std::vector<ButtonUse>& uses);
  void NoteDeleted(const std::u16string& name, std::size_t buttons);
  void ShowError(const std::string& text);
  // True when a library operation was saved; otherwise the user is told why.
  bool Saved(const Status& saved);
  // The lists rebuilt from the store, with `folder` and its `item` selected when they exist.
  void ShowLibrary(std::u16string_view folder, std::u16string_view item);
  // The folder combo, and the items of folder `row`, from the store; the editor is not touched.
  void ListFolders();
  void ListItems(int row);
  void Unselect();
  void UpdateButtons();
  ui::Control* C(const char* name) { return window_ ? window_->Find(name) : nullptr; }

  const LibraryNames& n_;
  ui::Shell& shell_;
  AppCore& core_;
  const StoreView& store_;
  ItemEditor& editor_;
  std::function<void()> library_changed_;
  std::function<void(const std::string&)> deleted_;
  ui::Window* window_ = nullptr;
  std::vector<std::u16string> folders_;
  int folder_sel_ = -1;
  std::vector<int> item_rows_;
  int item_sel_ = -1;
  // The selected item as it was when selected: a reload finds it by these, not by position.
  std::int64_t item_id_ = 0;
  std::u16string item_folder_, item_name_;
};

}  // namespace mw
