/*
 * Builds the records the device tests feed to the encoders. DefaultProfile fills a profile from
 * the shipped settings of one sensor. GiveMacro turns a binding into a macro with a loop count and
 * its actions, and Press, Release and Move make those actions.
 */
#pragma once
// Profiles and settings shared by the device tests.
#include "catalogue/device_settings.h"
#include "catalogue/functions.h"
#include "catalogue/profile_defaults.h"
#include "config/records.h"
#include "tests/test_support.h"

namespace mw::test {

inline ProfileRecord DefaultProfile(int sensor = 3370) {
  ProfileRecord p{};
  BuildDefaultProfile(p, ShippedSettings(sensor));
  SetText(p.name, u"Fixture");
  return p;
}

inline void GiveMacro(ButtonBinding& b, std::uint16_t loops, std::initializer_list<MacroAction> actions) {
  b.function = kFunctionMacro;
  b.macro_index = 0;
  // item_param holds the loop count: the protocol test gives 0x0102 and expects 0x01 then 0x02 at
  // the start of the macro block.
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
