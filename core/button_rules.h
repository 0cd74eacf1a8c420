#pragma once
// The rules a slot's new function must pass, the same for the button page and mwctl: one left
// click stays in the active set, at most 10 macro and 3 gun buttons, a macro needs actions,
// and mode_switch is mirrored into the other set. Free of any toolkit.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/records.h"
#include "config/result.h"
#include "device/wire.h"

namespace mw {

// One macro block on the mouse for each.
inline constexpr int kMaxMacroButtons = static_cast<int>(wire::kMacroBlocks);
inline constexpr int kMaxGunButtons = 3;

// Whether the active set keeps a left click (click or send_gun) when `slot` gets `code`.
// Set 0 leaves out its wheel slots 14 and 15.
bool LeftClickRemains(const ProfileRecord& p, int slot, std::uint8_t code);
int CountSlotsWith(const ProfileRecord& p, std::uint8_t code);

// A library item's copy in a binding, as the pickers leave it.
void CopyMacroIntoBinding(const MacroRecord& m, ButtonBinding& b);
void CopyGunIntoBinding(const GunRecord& g, ButtonBinding& b);

// A function with what its dialog would have collected.
struct SlotAssignment {
  std::uint8_t code = 1;
  std::uint8_t shortcut_modifiers = 0;
  std::uint8_t shortcut_key = 0;
  int fire_time = 0;   // 0..255
  int fire_delay = 2;  // 1..255
  int item = -1;       // library position of the macro or gun
  int repeat_mode = 0;  // 0 once, 1 while held, 2 toggle
  std::uint32_t gun_color = 255;
};

// What the dialogs for `code` start from: the slot's own options when it keeps its function,
// a new function's defaults otherwise.
SlotAssignment StartingAssignment(const ButtonBinding& b, std::uint8_t code);

// The refusals that need no dialog: whether `slot` may take `code` at all, given how many
// entries each library holds. AssignSlot makes the same checks first.
Status SlotMayTake(const ProfileRecord& p, int slot, std::uint8_t code, std::size_t macro_entries, std::size_t gun_entries);

// Gives `slot` the function, or refuses and changes nothing. A refusal the window shows as a
// message carries that message's language key ("one_left_click_text"); others a sentence.
Status AssignSlot(ProfileRecord& p, int slot, const SlotAssignment& a, std::span<const MacroRecord> macros,
                  std::span<const GunRecord> guns);

}  // namespace mw
