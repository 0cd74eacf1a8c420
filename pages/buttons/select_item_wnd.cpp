/*
 * Runs one picker template for both the macro library and the gun library; kNames gives each
 * record type its layout, combo and list names. Init puts the library's folder records in the
 * combo. FillItems then lists the items whose folder text matches the chosen folder, ignoring
 * case. item_rows_ maps each list row to a library index, and selected_item_ holds that library
 * index or -1. CSelectGunWnd adds a colour button on top of the shared behaviour.
 */
#include "pages/buttons/select_item_wnd.h"

#include <algorithm>

#include "config/colors.h"

namespace mw {

template <>
const PickerNames SelectItemWnd<MacroRecord>::kNames = {"selectmacro.xml", "macro_combo", "macro_list"};
template <>
const PickerNames SelectItemWnd<GunRecord>::kNames = {"selectgun.xml", "gun_combo", "gun_list"};

template <class Rec>
SelectItemWnd<Rec>::SelectItemWnd(const std::vector<Rec>& library, int selected_item, int repeat_option)
    : library_(library), selected_item_(selected_item), repeat_option_(std::clamp(repeat_option, 0, 2)) {}

template <class Rec>
bool SelectItemWnd<Rec>::library_empty() const {
  // Empty means no record has is_folder == 0, as in a library of folders only.
  return std::none_of(library_.begin(), library_.end(), [](const Rec& r) { return r.is_folder == 0; });
}

template <class Rec>
void SelectItemWnd<Rec>::Init(ui::Window& window) {
  window_ = &window;
  // The radio buttons repeat_1 to repeat_3 stand for options 0 to 2.
  if (ui::Control* option = window.Find("repeat_" + std::to_string(repeat_option_ + 1))) option->set_checked(true);
  ui::Control* combo = window.Find(kNames.combo);
  for (const Rec& r : library_) {
    // Only records with is_folder == 1 count as folders here; FillItems lists only records with
    // is_folder == 0.
    if (r.is_folder != 1) continue;
    folders_.push_back(GetText(r.folder));
    if (combo) combo->add_item(ToUtf8(folders_.back()));
  }
  if (ui::Control* empty = window.Find("empty_library_label")) empty->set_visible(library_empty());
  // Open on the folder of the slot's item, else on the first folder: the list always shows
  // the items of the folder the combo shows.
  int folder_row = folders_.empty() ? -1 : 0;
  // selected_item_ is a library index, so it is bounds-checked before its folder is read.
  if (selected_item_ >= 0 && static_cast<std::size_t>(selected_item_) < library_.size()) {
    const std::u16string folder = GetText(library_[static_cast<std::size_t>(selected_item_)].folder);
    const auto row = std::find_if(folders_.begin(), folders_.end(),
                                  [&](const std::u16string& f) { return EqualsNoCase(f, folder); });
    if (row != folders_.end()) folder_row = static_cast<int>(row - folders_.begin());
  }
  if (combo && folder_row >= 0) combo->select(folder_row);
  // FillItems clears selected_item_ through SelectRow(-1), so the slot's item is saved first.
  const int item = selected_item_;
  FillItems(folder_row);
  const auto row = std::find(item_rows_.begin(), item_rows_.end(), item);
  // When the saved item is not in the shown folder, nothing is selected and OK stays disabled.
  SelectRow(row == item_rows_.end() ? -1 : static_cast<int>(row - item_rows_.begin()));
}

template <class Rec>
void SelectItemWnd<Rec>::FillItems(int folder_row) {
  ui::Control* list = window_->Find(kNames.list);
  if (list) list->clear_items();
  item_rows_.clear();
  // A folder row out of range leaves the list empty.
  if (folder_row >= 0 && static_cast<std::size_t>(folder_row) < folders_.size()) {
    const std::u16string& folder = folders_[static_cast<std::size_t>(folder_row)];
    for (std::size_t p = 0; p < library_.size(); ++p) {
      const Rec& r = library_[p];
      if (r.is_folder != 0 || !EqualsNoCase(GetText(r.folder), folder)) continue;
      item_rows_.push_back(static_cast<int>(p));
      if (list) list->add_item(ToUtf8(GetText(r.name)));
    }
  }
  SelectRow(-1);  // a newly shown folder has no selection
}

template <class Rec>
void SelectItemWnd<Rec>::SelectRow(int row) {
  const bool valid = row >= 0 && static_cast<std::size_t>(row) < item_rows_.size();
  selected_item_ = valid ? item_rows_[static_cast<std::size_t>(row)] : -1;
  // The list's selection is written only when it differs from the wanted row.
  if (ui::Control* list = window_->Find(kNames.list); list && list->selected() != (valid ? row : -1))
    list->select(valid ? row : -1);
  if (ui::Control* ok = window_->Find("ok_btn")) ok->set_enabled(valid);
}

template <class Rec>
std::optional<int> SelectItemWnd<Rec>::OnNotify(const ui::Notification& n) {
  if (n.type == "itemselect" && n.sender == kNames.combo) {
    // The combo's row is the folder row, and the newly filled list starts with no selection.
    FillItems(static_cast<int>(n.value));
  } else if (n.type == "itemselect" && n.sender == kNames.list) {
    SelectRow(static_cast<int>(n.value));
  } else if (n.type == "itemactivate" && n.sender == kNames.list) {
    // A double-click chooses, as OK after the click would.
    SelectRow(static_cast<int>(n.value));
    if (selected_item_ >= 0) return 1;
  } else if (n.type == "selectchanged" && n.sender.starts_with("repeat_")) {
    // Skips the 7 characters of "repeat_", so "repeat_2" gives option 1; anything outside 0..2 is
    // ignored.
    const int option = std::atoi(n.sender.c_str() + 7) - 1;
    if (option >= 0 && option <= 2) repeat_option_ = option;
  } else if (n.type == "click") {
    // OK without a selected item leaves the dialog open.
    if (n.sender == "ok_btn") return selected_item_ >= 0 ? std::optional<int>(1) : std::nullopt;
    if (n.sender == "cancel_btn" || n.sender == "exit_btn") return 0;
  }
  return std::nullopt;
}

template class SelectItemWnd<MacroRecord>;
template class SelectItemWnd<GunRecord>;

CSelectGunWnd::CSelectGunWnd(const std::vector<GunRecord>& guns, int selected_item, int repeat_option,
                             std::uint32_t gun_color, PickColor pick_color)
    : SelectItemWnd<GunRecord>(guns, selected_item, repeat_option),
      gun_color_(gun_color),
      pick_color_(std::move(pick_color)) {}

void CSelectGunWnd::Init(ui::Window& window) {
  SelectItemWnd<GunRecord>::Init(window);
  // The colour is kept in its stored form and converted to ARGB for the button.
  if (ui::Control* button = window.Find("btn_gun_color")) button->set_color(ArgbFromStored(gun_color_));
}

std::optional<int> CSelectGunWnd::OnNotify(const ui::Notification& n) {
  if (n.type == "click" && n.sender == "btn_gun_color" && pick_color_) {
    // When the picker returns nullopt, the stored colour is left unchanged.
    if (const auto chosen = pick_color_(window_, ArgbFromStored(gun_color_))) {
      gun_color_ = StoredFromArgb(*chosen);
      if (ui::Control* button = window_->Find("btn_gun_color")) button->set_color(*chosen);
    }
    // The colour button never closes the dialog.
    return std::nullopt;
  }
  return SelectItemWnd<GunRecord>::OnNotify(n);
}

}  // namespace mw
