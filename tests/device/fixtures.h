#pragma once
// Profiles and settings shared by the device tests.
#include "config/device_settings.h"
#include "config/functions.h"
#include "config/profile_defaults.h"
#include "config/records.h"

namespace mw::test {

// Data.ini as shipped: sensor 3370, lift-off on, every button sends the user's assignment.
inline DeviceSettings ShippedSettings() {
  DeviceSettings s;
  s.sensor_model = 3370;
  s.lift_off_enabled = 1;
  s.lift_off_codes = {1, 2, 3, 4, 5, 6, 7, 8};
  s.ver_h = 1;
  s.ver_l = 0;
  for (auto& b : s.ini_button_defaults) b = {0, 0, 0, 0, 1};
  return s;
}

inline ProfileRecord DefaultProfile(int sensor = 3370) {
  ProfileRecord p{};
  BuildDefaultProfile(p, sensor);
  SetText(p.name, u"Fixture");
  return p;
}

inline void GiveMacro(ButtonBinding& b, std::uint16_t loops, std::initializer_list<MacroAction> actions) {
  b.function = kFunctionMacro;
  b.macro_index = 0;
  b.item_param = loops;
  b.item_count = static_cast<std::uint16_t>(actions.size());
  std::size_t i = 0;
  for (const MacroAction& a : actions) b.macro_actions[i++] = a;
}

inline MacroAction Press(std::uint8_t code, std::uint16_t delay) { return {.code = code, .kind = 1, .delay = delay}; }
inline MacroAction Release(std::uint8_t code, std::uint16_t delay) { return {.code = code, .kind = 2, .delay = delay}; }
inline MacroAction Move(std::int32_t dx, std::int32_t dy, std::uint16_t delay) {
  return {.code = 0xF6, .kind = 0, .delay = delay, .dx = dx, .dy = dy};
}

}  // namespace mw::test
