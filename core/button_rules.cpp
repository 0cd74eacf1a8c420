/*
 * Enforces what a profile's button slot may hold and writes an accepted assignment into it.
 * SlotMayTake checks the slot number, that a left click remains and the caps on macro and gun
 * buttons. AssignSlot runs it, then checks the per-function fields and copies the chosen library
 * item's content into the binding. Refusals are either readable English or keys ending in "_text".
 */
#include "core/button_rules.h"

#include <algorithm>
#include <string>

#include "catalogue/functions.h"

namespace mw {

bool LeftClickRemains(const ProfileRecord& p, int slot, std::uint8_t code) {
  // Button mode 1 checks the second set, slots kSlotsPerSet to 2*kSlotsPerSet-1; any other mode
  // checks slot 0 up to the slot before kWheelUpSlot. The slot being assigned is counted with its
  // new code.
  const std::size_t first = p.button_mode == 1 ? wire::kSlotsPerSet : 0;
  const std::size_t last = p.button_mode == 1 ? 2 * wire::kSlotsPerSet - 1 : wire::kWheelUpSlot - 1;
  for (std::size_t s = first; s <= last; ++s) {
    const std::uint8_t f = static_cast<int>(s) == slot ? code : p.buttons[s].function;
    if (CountsAsLeftClick(f)) return true;
  }
  return false;
}

int CountSlotsWith(const ProfileRecord& p, std::uint8_t code) {
  // Counts over every slot of the profile, both sets included.
  return static_cast<int>(std::count_if(p.buttons.begin(), p.buttons.end(), [&](const ButtonBinding& b) { return b.function == code; }));
}

void CopyMacroIntoBinding(const MacroRecord& m, ButtonBinding& b) {
  // The count is capped at kMaxMacroActions, while the actions are copied whole.
  b.item_count = std::min<std::uint16_t>(m.action_count, kMaxMacroActions);
  b.item_folder = m.folder;
  b.item_name = m.name;
  b.macro_actions = m.actions;
  b.item_param = m.loop_count;
}

void CopyGunIntoBinding(const GunRecord& g, ButtonBinding& b) {
  b.item_count = std::min<std::uint8_t>(g.bullet_count, kMaxGunSteps);
  b.item_name = g.name;
  b.item_folder = g.folder;
  b.gun_steps = g.steps;
  b.item_param = g.gun_param;
}

SlotAssignment StartingAssignment(const ButtonBinding& b, std::uint8_t code) {
  SlotAssignment a;
  a.code = code;
  // A binding holding another function gives only the code; every other field keeps its default.
  if (b.function != code) return a;
  a.shortcut_modifiers = b.shortcut_modifiers, a.shortcut_key = b.shortcut_key;
  a.fire_time = b.fire_time, a.fire_delay = b.fire_delay;
  // The item is macro_index or gun_index depending on the code, and -1 for any other function.
  a.item = code == kFunctionMacro ? b.macro_index : code == kFunctionGun ? b.gun_index : -1;
  a.repeat_mode = b.repeat_mode;
  a.gun_color = b.gun_color;
  return a;
}

Status SlotMayTake(const ProfileRecord& p, int slot, std::uint8_t code, std::size_t macro_entries, std::size_t gun_entries) {
  // The message is one-based: slot -1 reads "there is no button 0".
  if (slot < 0 || slot >= static_cast<int>(kButtonSlots)) return Error{"there is no button " + std::to_string(slot + 1)};
  if (!LeftClickRemains(p, slot, code)) return Error{"one_left_click_text"};
  const std::uint8_t now = p.buttons[static_cast<std::size_t>(slot)].function;
  if (code == kFunctionMacro) {
    // A slot that already holds a macro may take another even at the cap, since the count does not
    // grow.
    if (now != kFunctionMacro && CountSlotsWith(p, kFunctionMacro) >= kMaxMacroButtons) return Error{"macro_buttons_full_text"};
    // The entry count includes folder rows, so a library of folders alone passes here and is
    // refused later in AssignSlot.
    if (macro_entries == 0) return Error{"no_macro_text"};
  }
  if (code == kFunctionGun) {
    if (now != kFunctionGun && CountSlotsWith(p, kFunctionGun) >= kMaxGunButtons) return Error{"gun_buttons_full_text"};
    if (gun_entries == 0) return Error{"no_gun_text"};
  }
  return {};
}

Status AssignSlot(ProfileRecord& p, int slot, const SlotAssignment& a, std::span<const MacroRecord> macros,
                  std::span<const GunRecord> guns) {
  if (Status may = SlotMayTake(p, slot, a.code, macros.size(), guns.size()); !may) return may;
  // Works on a copy, so any refusal below leaves the profile's slot as it was.
  ButtonBinding b = p.buttons[static_cast<std::size_t>(slot)];
  switch (a.code) {
    case kFunctionShortcut:
      // Only the low four modifier bits are kept: 0x1F becomes 0x0F.
      b.shortcut_modifiers = a.shortcut_modifiers & 0x0F;
      b.shortcut_key = a.shortcut_key;
      break;
    case kFunctionFireClick:
      if (a.fire_time < 0 || a.fire_time > 255) return Error{"the fire-click count is 0..255"};
      if (a.fire_delay < 1 || a.fire_delay > 255) return Error{"the fire-click delay is 1..255"};
      b.fire_time = a.fire_time;
      b.fire_delay = a.fire_delay;
      break;
    case kFunctionMacro: {
      if (a.item < 0 || a.item >= static_cast<int>(macros.size()) || macros[static_cast<std::size_t>(a.item)].is_folder)
        return Error{"there is no such macro"};
      const MacroRecord& m = macros[static_cast<std::size_t>(a.item)];
      if (m.action_count == 0) return Error{"empty_macro_text"};
      b.macro_index = a.item;
      b.repeat_mode = a.repeat_mode;
      CopyMacroIntoBinding(m, b);
      break;
    }
    case kFunctionGun: {
      if (a.item < 0 || a.item >= static_cast<int>(guns.size()) || guns[static_cast<std::size_t>(a.item)].is_folder)
        return Error{"there is no such recoil pattern"};
      b.gun_index = a.item;
      b.repeat_mode = a.repeat_mode;
      b.gun_color = a.gun_color;
      CopyGunIntoBinding(guns[static_cast<std::size_t>(a.item)], b);
      break;
    }
    default: break;
  }
  // Checked after the switch for every code, yet before anything is written back to the profile.
  if (a.repeat_mode < 0 || a.repeat_mode > 2) return Error{"the repeat mode is once, while-held or toggle"};
  b.function = a.code;
  p.buttons[static_cast<std::size_t>(slot)] = b;
  // A mode switch also sets the function code of the matching slot in the other set; that slot's
  // other fields stay as they were.
  if (a.code == kFunctionModeSwitch) p.buttons[wire::OtherSetSlot(static_cast<std::size_t>(slot))].function = a.code;
  return {};
}

}  // namespace mw
