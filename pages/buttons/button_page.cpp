#include "pages/buttons/button_page.h"

#include <string>

#include "platform/ui/msg_wnd.h"
#include "catalogue/functions.h"
#include "catalogue/key_tables.h"
#include "catalogue/profile_defaults.h"
#include "core/button_rules.h"
#include "pages/buttons/fire_click_wnd.h"
#include "pages/buttons/select_item_wnd.h"
#include "pages/buttons/shortcut_wnd.h"

namespace mw {
namespace {

std::string SlotButton(int slot) { return "button" + std::to_string(slot + 1) + "_btn"; }

// "button%d_btn" -> slot, or -1.
int SlotOf(const std::string& name) {
  if (!name.starts_with("button") || !name.ends_with("_btn")) return -1;
  const std::string digits = name.substr(6, name.size() - 10);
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
  if (auto* option = window_->Find(office ? "button_mode_option_1" : "button_mode_option_2")) option->set_checked(true);
}

void CButtonPage::RefreshAll() {
  ShowMode(p_.store.CurrentProfile().button_mode);
  for (int slot = 0; slot < 32; ++slot) RefreshSlot(slot);
}

std::string CButtonPage::Caption(const ButtonBinding& b) const {
  ui::Shell& shell = p_.shell;
  switch (b.function) {
    case kFunctionShortcut: {
      std::string text;
      static constexpr const char* kModifierKeys[] = {"ctrl_text", "shift_text", "alt_text", "win_text"};
      for (int bit = 0; bit < 4; ++bit)
        if (b.shortcut_modifiers & (1 << bit)) text += shell.Text(kModifierKeys[bit]) + "+";
      if (const std::string_view key = KeyName(b.shortcut_key); !key.empty()) text += shell.Text(key);
      return text;
    }
    case kFunctionMacro: {
      // A link that no longer names a macro shows as none rather than as a stale name.
      const MacroRecord* m = p_.store.MacroAt(b.macro_index < static_cast<int>(p_.store.macros.size()) ? b.macro_index : -1);
      if (!m || m->is_folder) return shell.Text("set_macro_text") + shell.Text("none_text");
      return shell.Text("set_macro_text") + ToUtf8(GetText(b.item_folder)) + "-" + ToUtf8(GetText(b.item_name));
    }
    case kFunctionGun: {
      const GunRecord* g = p_.store.GunAt(b.gun_index < static_cast<int>(p_.store.guns.size()) ? b.gun_index : -1);
      if (!g || g->is_folder) return shell.Text("set_gun_text") + shell.Text("none_text");
      return shell.Text("set_gun_text") + ToUtf8(GetText(b.item_folder)) + "-" + ToUtf8(GetText(b.item_name));
    }
    default:
      return shell.Text(CaptionKeyOf(b.function));
  }
}

void CButtonPage::RefreshSlot(int slot) {
  if (!window_ || slot < 0 || slot >= 32) return;
  if (ui::Control* button = window_->Find(SlotButton(slot)))
    button->set_text(Caption(p_.store.CurrentProfile().buttons[static_cast<std::size_t>(slot)]));
}

bool CButtonPage::OnNotify(const ui::Notification& n) {
  if (!window_) return false;
  if (n.type == "selectchanged" && (n.sender == "button_mode_option_1" || n.sender == "button_mode_option_2")) {
    const int mode = n.sender.back() == '1' ? 0 : 1;
    p_.store.EditCurrentProfile([mode](ProfileRecord& p) { p.button_mode = mode; });
    ShowMode(mode);
    return true;
  }
  const int slot = SlotOf(n.sender);
  if (slot < 0) return false;
  if (n.type == "click") {
    selected_slot_ = slot;
    p_.shell.PopupMenu("buttonmenu.xml", window_->BelowControl(n.sender));
  } else if (n.type == "mouseenter" || n.type == "setfocus") {  // pointed at, or reached by keyboard
    for (int i = 0; i <= 16; ++i)
      if (auto* pic = window_->Find("control_button_pic_" + std::to_string(i))) pic->set_visible(i == slot % 16 + 1);
  } else if (n.type == "mouseleave" || n.type == "killfocus") {
    for (int i = 0; i <= 16; ++i)
      if (auto* pic = window_->Find("control_button_pic_" + std::to_string(i))) pic->set_visible(i == 0);
  }
  return true;
}

bool CButtonPage::LeftClickRemains(std::uint8_t code) const {
  return mw::LeftClickRemains(p_.store.CurrentProfile(), selected_slot_, code);
}

int CButtonPage::CountSlotsWith(std::uint8_t code) const { return mw::CountSlotsWith(p_.store.CurrentProfile(), code); }

void CButtonPage::Store(int slot, const ButtonBinding& b) {
  // The binding names its macro or pattern by row: when another program changed the library
  // before the save, the link is found again where the item is now (or the slot falls back to
  // its default when the item is gone), never left pointing at whatever took its place.
  const std::int64_t macro = p_.store.MacroId(b.macro_index), gun = p_.store.GunId(b.gun_index);
  p_.store.EditCurrentProfileWith([slot, b, macro, gun](ConfigStore& s, ProfileRecord& p) {
    ButtonBinding& stored = p.buttons[static_cast<std::size_t>(slot)];
    stored = b;
    stored.macro_index = macro != 0 ? s.MacroPosition(macro) : -1;
    stored.gun_index = gun != 0 ? s.GunPosition(gun) : -1;
    const bool lost = (b.function == kFunctionMacro && macro != 0 && stored.macro_index < 0) ||
                      (b.function == kFunctionGun && gun != 0 && stored.gun_index < 0);
    if (lost) stored.function = SlotDefaultFunction(static_cast<std::size_t>(slot));
  });
}

bool CButtonPage::EditShortcut(ButtonBinding& b) {
  if (b.function != kFunctionShortcut) b.shortcut_modifiers = 0, b.shortcut_key = 0;
  CShortcutWnd dialog(p_.shell, p_.capture, b.shortcut_modifiers, b.shortcut_key);
  if (p_.shell.RunDialog(window_, CShortcutWnd::kLayout, dialog) != 1) return false;
  b.shortcut_key = dialog.key();
  b.shortcut_modifiers = dialog.modifiers();
  return true;
}

bool CButtonPage::EditFireClick(ButtonBinding& b) {
  if (b.function != kFunctionFireClick) b.fire_time = 0, b.fire_delay = 2;
  CFireClickWnd dialog(b.fire_time, b.fire_delay);
  if (p_.shell.RunDialog(window_, CFireClickWnd::kLayout, dialog) != 1) return false;
  b.fire_time = dialog.fire_time();
  b.fire_delay = dialog.fire_delay();
  return true;
}

bool CButtonPage::PickMacro(ButtonBinding& b) {
  if (b.function != kFunctionMacro) {
    b.macro_index = -1;
    b.repeat_mode = 0;
    Store(selected_slot_, b);
    if (CountSlotsWith(kFunctionMacro) >= kMaxMacroButtons) return false;
  }
  CSelectMacroWnd picker(p_.store.macros, b.macro_index, b.repeat_mode);
  if (picker.library_empty()) {  // say so instead of offering an empty choice
    ShowMessage(p_.shell, window_, "warning_title_text", "no_macro_text", false);
    return false;
  }
  if (p_.shell.RunDialog(window_, "selectmacro.xml", picker) != 1) return false;
  b.macro_index = picker.selected_item();
  b.repeat_mode = picker.repeat_option();
  const MacroRecord* m = p_.store.MacroAt(b.macro_index < static_cast<int>(p_.store.macros.size()) ? b.macro_index : -1);
  if (!m || m->is_folder || m->action_count == 0) {
    Store(selected_slot_, b);
    if (m && !m->is_folder) ShowMessage(p_.shell, window_, "warning_title_text", "empty_macro_text", false);
    return false;
  }
  CopyMacroIntoBinding(*m, b);
  return true;
}

bool CButtonPage::PickGun(ButtonBinding& b) {
  if (b.function != kFunctionGun) {
    b.gun_index = -1;
    b.repeat_mode = 0;
    b.gun_color = 255;
    Store(selected_slot_, b);
    if (CountSlotsWith(kFunctionGun) >= kMaxGunButtons) return false;
  }
  CSelectGunWnd picker(p_.store.guns, b.gun_index, b.repeat_mode, b.gun_color, p_.pick_color);
  if (picker.library_empty()) {
    ShowMessage(p_.shell, window_, "warning_title_text", "no_gun_text", false);
    return false;
  }
  if (p_.shell.RunDialog(window_, "selectgun.xml", picker) != 1) return false;
  b.gun_index = picker.selected_item();
  b.repeat_mode = picker.repeat_option();
  b.gun_color = picker.gun_color();
  const GunRecord* g = p_.store.GunAt(b.gun_index < static_cast<int>(p_.store.guns.size()) ? b.gun_index : -1);
  if (!g || g->is_folder) {
    Store(selected_slot_, b);
    return false;
  }
  CopyGunIntoBinding(*g, b);
  return true;
}

void CButtonPage::AssignFunction(std::string_view item) {
  if (selected_slot_ < 0 || selected_slot_ > 31) return;
  const std::uint8_t code = FunctionCodeOf(item);
  if (!LeftClickRemains(code)) {
    ShowMessage(p_.shell, window_, "warning_title_text", "one_left_click_text", false);
    return;
  }
  ButtonBinding b = p_.store.CurrentProfile().buttons[static_cast<std::size_t>(selected_slot_)];
  bool proceed = true;
  switch (FindFunction(code)->param) {
    case FunctionParam::kNone: break;
    case FunctionParam::kShortcut: proceed = EditShortcut(b); break;
    case FunctionParam::kFireClick: proceed = EditFireClick(b); break;
    case FunctionParam::kMacro: proceed = PickMacro(b); break;
    case FunctionParam::kGun: proceed = PickGun(b); break;
  }
  if (!proceed) return RefreshSlot(selected_slot_);

  b.function = code;
  Store(selected_slot_, b);
  if (code == kFunctionModeSwitch) {
    const int paired = static_cast<int>(wire::OtherSetSlot(static_cast<std::size_t>(selected_slot_)));
    p_.store.EditCurrentProfile([paired, code](ProfileRecord& p) { p.buttons[static_cast<std::size_t>(paired)].function = code; });
    RefreshSlot(paired);
  }
  RefreshSlot(selected_slot_);
}

}  // namespace mw
