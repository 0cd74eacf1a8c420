#pragma once
// The macro and gun pickers: the library's folders in a drop-down, the chosen folder's items
// in a list, three repeat options, and (guns) a colour. They open with the slot's current
// item selected (or the first folder's items shown); OK is live only while an item is selected.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/records.h"
#include "platform/ui/ui.h"

namespace mw {

struct PickerNames {
  const char* layout;
  const char* combo;
  const char* list;
};

template <class Rec>
class SelectItemWnd : public ui::DialogLogic {
 public:
  SelectItemWnd(const std::vector<Rec>& library, int selected_item, int repeat_option);

  void Init(ui::Window& window) override;
  std::optional<int> OnNotify(const ui::Notification& n) override;

  int selected_item() const { return selected_item_; }
  int repeat_option() const { return repeat_option_; }
  bool library_empty() const;

 protected:
  static const PickerNames kNames;
  ui::Window* window_ = nullptr;

 private:
  void FillItems(int folder_row);
  void SelectRow(int row);

  const std::vector<Rec>& library_;
  int selected_item_;
  int repeat_option_;
  std::vector<std::u16string> folders_;
  std::vector<int> item_rows_;
};

using CSelectMacroWnd = SelectItemWnd<MacroRecord>;

// The gun picker adds the pattern's colour, chosen with the colour picker.
class CSelectGunWnd : public SelectItemWnd<GunRecord> {
 public:
  // Runs the colour picker on an ARGB colour; the new colour, or nullopt when cancelled.
  using PickColor = std::function<std::optional<std::uint32_t>(ui::Window* owner, std::uint32_t argb)>;
  CSelectGunWnd(const std::vector<GunRecord>& guns, int selected_item, int repeat_option, std::uint32_t gun_color,
                PickColor pick_color);
  void Init(ui::Window& window) override;
  std::optional<int> OnNotify(const ui::Notification& n) override;
  std::uint32_t gun_color() const { return gun_color_; }  // stored form R,G,B,0

 private:
  std::uint32_t gun_color_;
  PickColor pick_color_;
};

}  // namespace mw
