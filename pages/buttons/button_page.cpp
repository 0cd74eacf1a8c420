/*
 * Runs the button tab, which captions the 32 slot buttons from the current profile's bindings and
 * shows the office or game panels for the button mode. A click on a slot button records that slot
 * in selected_slot_ and opens the button menu. The menu's later command reaches AssignFunction
 * through ButtonMenuCommand. AssignFunction checks the slot rules, runs the dialog for the
 * function's parameters, and tries the assignment on a copy of the profile. Only then does it
 * store through the core. Init must come first: until window_ is set, the other methods do
 * nothing.
 */
#include "pages/buttons/button_page.h"

#include <string>

#include "catalogue/button_places.h"
#include "platform/ui/msg_wnd.h"
#include "catalogue/functions.h"
#include "catalogue/key_tables.h"
#include "catalogue/profile_defaults.h"
#include "pages/catalogue_controls.h"
#include "core/button_rules.h"
#include "pages/buttons/fire_click_wnd.h"
#include "pages/buttons/select_item_wnd.h"
#include "pages/buttons/shortcut_wnd.h"

namespace mw {
namespace {

// Slots count from 0 and names count from 1, so slot 0 is "button1_btn" and slot 31 is
// "button32_btn"; SlotOf undoes this.
std::string SlotButton(int slot) { return "button" + std::to_string(slot + 1) + "_btn"; }

// "button%d_btn" -> slot, or -1.
int SlotOf(const std::string& name) {
  // A name that passes both tests has at least 10 characters, because "button" cannot end in "_",
  // so size() - 10 below never wraps.
  if (!name.starts_with("button") || !name.ends_with("_btn")) return -1;
  // Skips the 6 letters of "button" and the 4 of "_btn": "button12_btn" (12 characters) gives
  // substr(6, 2) = "12", which is slot 11.
  const std::string digits = name.substr(6, name.size() - 10);
  // Keeping to two digits keeps stoi within int range; "button0_btn" and "button33_btn" then fail
  // the range test below.
  if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  const int n = std::stoi(digits);
  return n >= 1 && n <= 32 ? n - 1 : -1;
}

}  // namespace

void CButtonPage::Init(ui::Window& window) { window_ = &window; }

void CButtonPage::ShowMode(int mode) {
  if (!window_) return;
  const bool office = mode == 0;
  for (const char* name : {"office_mode_left", "office_mode_right"})
    if (auto* c = window_->Find(name)) c->set_visible(office);
  for (const char* name : {"game_mode_left", "game_mode_right"})
    if (auto* c = window_->Find(name)) c->set_visible(!office);
  // Ticks the option that matches the mode, so the radio buttons agree when the mode was set
  // somewhere other than this tab.
  if (auto* option = window_->Find(OptionControl(*FindChoiceSetting("buttons.set"), mode))) option->set_checked(true);
}

void CButtonPage::RefreshAll() {
  ShowMode(store().CurrentProfile().button_mode);
  for (int slot = 0; slot < 32; ++slot) RefreshSlot(slot);
}

std::string CButtonPage::Caption(const ButtonBinding& b) const {
  ui::Shell& shell = p_.shell;
  switch (b.function) {
    case kFunctionShortcut: {
      std::string text;
      // Index i matches bit i of shortcut_modifiers. For example, 0b0101 gives "Ctrl+Alt+" before
      // the key's name, and a key with no name leaves the trailing "+".
      static constexpr const char* kModifierKeys[] = {"ctrl_text", "shift_text", "alt_text", "win_text"};
      for (int bit = 0; bit < 4; ++bit)
        if (b.shortcut_modifiers & (1 << bit)) text += shell.Text(kModifierKeys[bit]) + "+";
      if (const std::string_view key = KeyName(b.shortcut_key); !key.empty()) text += shell.Text(key);
      return text;
    }
    case kFunctionMacro: {
      // A link that no longer names a macro shows as none rather than as a stale name.
      const MacroRecord* m = store().MacroAt(b.macro_index < static_cast<int>(store().macros.size()) ? b.macro_index : -1);
      if (!m || m->is_folder) return shell.Text("set_macro_text") + shell.Text("none_text");
      return shell.Text("set_macro_text") + ToUtf8(GetText(b.item_folder)) + "-" + ToUtf8(GetText(b.item_name));
    }
    case kFunctionGun: {
      const GunRecord* g = store().GunAt(b.gun_index < static_cast<int>(store().guns.size()) ? b.gun_index : -1);
      if (!g || g->is_folder) return shell.Text("set_gun_text") + shell.Text("none_text");
      return shell.Text("set_gun_text") + ToUtf8(GetText(b.item_folder)) + "-" + ToUtf8(GetText(b.item_name));
    }
    default:
      // Every other function shows its catalogue caption; a code outside the catalogue shows the
      // click caption.
      return shell.Text(CaptionKeyOf(b.function));
  }
}

void CButtonPage::RefreshSlot(int slot) {
  if (!window_ || slot < 0 || slot >= 32) return;
  if (ui::Control* button = window_->Find(SlotButton(slot))) {
    button->set_text(Caption(store().CurrentProfile().buttons[static_cast<std::size_t>(slot)]));
    // Which button of the mouse it is: the caption names only its function.
    button->set_tooltip(FillIn(p_.shell.Text("slot_tip_text"),
                               {p_.shell.Text(kButtonPlaces[static_cast<std::size_t>(slot % 16)].caption_key)}));
  }
}

bool CButtonPage::OnNotify(const ui::Notification& n) {
  if (!window_) return false;
  // The buttons tab's own option buttons store the chosen mode and switch the panels; this is
  // checked before slot names are parsed.
  if (const auto chosen = PageChoice("buttons", n)) {
    // The lambda copies the member pointer and the value, so it does not depend on the
    // notification outliving the call.
    p_.core.EditCurrentProfile([field = chosen->setting->field, stored = chosen->stored](ProfileRecord& p) { p.*field = stored; });
    ShowMode(chosen->stored);
    return true;
  }
  const int slot = SlotOf(n.sender);
  if (slot < 0) return false;
  if (n.type == "click") {
    // The menu's command arrives later without a slot, so AssignFunction reads the slot from here.
    selected_slot_ = slot;
    p_.shell.PopupMenu("buttonmenu.xml", window_->BelowControl(n.sender));
  } else if (n.type == "mouseenter" || n.type == "setfocus") {  // pointed at, or reached by keyboard
    // Picture 0 is the one shown when nothing is pointed at; slot s shows picture s % 16 + 1, so
    // slot 20 shows picture 5.
    for (int i = 0; i <= 16; ++i)
      if (auto* pic = window_->Find("control_button_pic_" + std::to_string(i))) pic->set_visible(i == slot % 16 + 1);
  } else if (n.type == "mouseleave" || n.type == "killfocus") {
    for (int i = 0; i <= 16; ++i)
      if (auto* pic = window_->Find("control_button_pic_" + std::to_string(i))) pic->set_visible(i == 0);
  }
  // Every notification from a slot button is consumed, including types not handled above.
  return true;
}

void CButtonPage::Refuse(const std::string& why) {
  // A language key, or a sentence for what no dialog lets the user choose.
  ShowMessage(p_.shell, window_, "warning_title_text", why, false);
}

void CButtonPage::Store(int slot, const SlotAssignment& a) {
  p_.core.AssignSlot(slot, a);
}

bool CButtonPage::EditShortcut(SlotAssignment& a) {
  CShortcutWnd dialog(p_.shell, p_.capture, a.shortcut_modifiers, a.shortcut_key);
  // Only a result of 1 (OK) writes back, so cancelling leaves the assignment as it was.
  if (p_.shell.RunDialog(window_, CShortcutWnd::kLayout, dialog) != 1) return false;
  a.shortcut_key = dialog.key();
  a.shortcut_modifiers = dialog.modifiers();
  return true;
}

bool CButtonPage::EditFireClick(SlotAssignment& a) {
  CFireClickWnd dialog(a.fire_time, a.fire_delay);
  if (p_.shell.RunDialog(window_, CFireClickWnd::kLayout, dialog) != 1) return false;
  a.fire_time = dialog.fire_time();
  a.fire_delay = dialog.fire_delay();
  return true;
}

bool CButtonPage::PickMacro(SlotAssignment& a) {
  CSelectMacroWnd picker(store().macros, a.item, a.repeat_mode);
  // An empty library is refused before the dialog opens.
  if (picker.library_empty()) {  // folders only: say so instead of offering an empty choice
    Refuse("no_macro_text");
    return false;
  }
  if (p_.shell.RunDialog(window_, "selectmacro.xml", picker) != 1) return false;
  a.item = picker.selected_item();
  a.repeat_mode = picker.repeat_option();
  return true;
}

bool CButtonPage::PickGun(SlotAssignment& a) {
  CSelectGunWnd picker(store().guns, a.item, a.repeat_mode, a.gun_color, p_.pick_color);
  if (picker.library_empty()) {
    Refuse("no_gun_text");
    return false;
  }
  if (p_.shell.RunDialog(window_, "selectgun.xml", picker) != 1) return false;
  a.item = picker.selected_item();
  a.repeat_mode = picker.repeat_option();
  a.gun_color = picker.gun_color();
  return true;
}

void CButtonPage::AssignFunction(std::string_view item) {
  // A menu command with no slot clicked first (selected_slot_ is -1) is ignored.
  if (selected_slot_ < 0 || selected_slot_ > 31) return;
  const int slot = selected_slot_;
  // A menu item name not in the catalogue becomes the click function.
  const std::uint8_t code = FunctionCodeOf(item);
  const ProfileRecord& profile = store().CurrentProfile();
  // What can be refused before any dialog is, so no one fills in a dialog in vain.
  if (Status may = SlotMayTake(profile, slot, code, store().macros.size(), store().guns.size()); !may)
    return Refuse(may.error());
  // The dialogs open on the values StartingAssignment derives from the slot's current binding for
  // this code.
  SlotAssignment a = StartingAssignment(profile.buttons[static_cast<std::size_t>(slot)], code);
  bool proceed = true;
  // The function's parameter kind decides which dialog runs, if any; kNone goes straight to the
  // checks.
  switch (FindFunction(code)->param) {
    case FunctionParam::kNone: break;
    case FunctionParam::kShortcut: proceed = EditShortcut(a); break;
    case FunctionParam::kFireClick: proceed = EditFireClick(a); break;
    case FunctionParam::kMacro: proceed = PickMacro(a); break;
    case FunctionParam::kGun: proceed = PickGun(a); break;
  }
  // When the dialog is stopped, nothing is stored and the slot is only redrawn.
  if (!proceed) return RefreshSlot(slot);
  // The same rules mwctl meets; a refusal changes nothing and is said.
  ProfileRecord trial = store().CurrentProfile();
  // AssignSlot works on the copy, so a refused assignment never touches the stored profile.
  if (Status ok = AssignSlot(trial, slot, a, store().macros, store().guns); !ok) {
    Refuse(ok.error());
    return RefreshSlot(slot);
  }
  Store(slot, a);
  RefreshSlot(slot);
  // A mode switch also affects the matching slot of the other set, so that slot's caption is
  // redrawn too.
  if (code == kFunctionModeSwitch) RefreshSlot(static_cast<int>(wire::OtherSetSlot(static_cast<std::size_t>(slot))));
}

}  // namespace mw
