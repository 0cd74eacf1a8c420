/*
 * Runs the fire-click dialog, which holds a click count (0..255) and a delay (1..255). Each field
 * is clamped when it loses focus and again on OK. OnNotify returns 1 for OK, 0 for cancel or exit,
 * and nullopt to keep the dialog open.
 */
#include "pages/buttons/fire_click_wnd.h"

#include <string>

#include "config/text.h"

namespace mw {

void CFireClickWnd::Init(ui::Window& window) {
  window_ = &window;
  if (auto* t = window.Find("edit_time")) t->set_text(std::to_string(time_));
  if (auto* d = window.Find("edit_delay")) d->set_text(std::to_string(delay_));
}

int CFireClickWnd::TakeField(const char* field, int low, int high) {
  ui::Control* edit = window_ ? window_->Find(field) : nullptr;
  // Without the field (or before Init), the lower bound is used.
  if (!edit) return low;
  const int v = LeadingInteger(edit->text());
  // With low 1, a typed "0" is shown as "1" and gives 1; with high 255, a typed "300" becomes 255.
  if (v <= low) {
    edit->set_text(std::to_string(low));
    return low;
  }
  if (v >= high) {
    edit->set_text(std::to_string(high));
    return high;
  }
  return v;
}

std::optional<int> CFireClickWnd::OnNotify(const ui::Notification& n) {
  if (n.type == "killfocus" && n.sender == "edit_time") time_ = TakeField("edit_time", 0, 255);
  if (n.type == "killfocus" && n.sender == "edit_delay") delay_ = TakeField("edit_delay", 1, 255);
  // Only clicks can close the dialog; focus changes just update the values.
  if (n.type != "click") return std::nullopt;
  if (n.sender == "ok_btn") {
    // A value typed into the field that still has the focus counts too.
    time_ = TakeField("edit_time", 0, 255);
    delay_ = TakeField("edit_delay", 1, 255);
    return 1;
  }
  if (n.sender == "cancel_btn" || n.sender == "exit_btn") return 0;
  return std::nullopt;
}

}  // namespace mw
