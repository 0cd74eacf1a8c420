#pragma once
// Linux key codes (evdev, as the kernel reports the physical key) to the virtual-key codes the
// key tables take. The physical code is used rather than the produced character, so the
// keyboard layout never changes the stored usage.
#include <optional>

namespace mw {

// nullopt for a key with no virtual-key code (media keys and the like).
std::optional<int> VirtualKeyFromEvdev(int evdev_code);
// X11 and Wayland key codes are the evdev code plus 8.
std::optional<int> VirtualKeyFromXkbKeycode(int keycode);

// Under the Linux mapping the scan code of a virtual key is its evdev code (they coincide with
// the set-1 make codes for the main block), so the usage follows the physical key.
std::optional<int> ScanCodeOfVirtualKey(int virtual_key);

}  // namespace mw
