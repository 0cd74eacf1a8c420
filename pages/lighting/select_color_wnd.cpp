/*
 * Keeps the picker's single colour in step with its palette, its preview and its component fields.
 * It reports OK or Cancel to the dialog runner, and PickColor returns the colour only when the
 * dialog ended with OK.
 */
#include "pages/lighting/select_color_wnd.h"

#include "pages/lighting/color_fields.h"

namespace mw {

void CSelectColorWnd::Init(ui::Window& window) {
  window_ = &window;
  Show(true);
}

void CSelectColorWnd::Show(bool palette_too) {
  if (palette_too)
    if (auto* palette = window_->Find("color_Pallet")) palette->set_color(color_);
  if (auto* preview = window_->Find("current_color_control")) preview->set_color(color_);
  ShowComponents(*window_, color_);
}

// Returns 1 for OK, 0 for Cancel or Exit, and nothing while the dialog should keep running.
std::optional<int> CSelectColorWnd::OnNotify(const ui::Notification& n) {
  if (n.type == "click") {
    if (n.sender == "ok_btn") return 1;
    if (n.sender == "cancel_btn" || n.sender == "exit_btn") return 0;
  } else if ((n.type == "colorchanged" || n.type == "colorchangedbuttonup") && n.sender == "color_Pallet") {
    if (auto* palette = window_->Find("color_Pallet")) color_ = palette->color() | 0xFF000000u;
    // The palette is not written back, so a drag in it is not disturbed.
    Show(false);
  } else if (n.type == "textchanged" && (n.sender == "r_edit" || n.sender == "g_edit" || n.sender == "b_edit")) {
    if (auto* field = window_->Find(n.sender)) {
      color_ = WithComponent(color_, n.sender, TakeComponent(*field));
      // Only the palette and the preview follow a typed component; the fields keep what is being
      // typed.
      if (auto* palette = window_->Find("color_Pallet")) palette->set_color(color_);
      if (auto* preview = window_->Find("current_color_control")) preview->set_color(color_);
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> PickColor(ui::Shell& shell, ui::Window* owner, std::uint32_t argb) {
  CSelectColorWnd picker(argb);
  if (shell.RunDialog(owner, CSelectColorWnd::kLayout, picker) != 1) return std::nullopt;
  return picker.color();
}

}  // namespace mw
