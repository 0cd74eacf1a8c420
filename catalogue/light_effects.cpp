/*
 * Holds the fixed table of lighting effects and finds rows by stored mode or by name. A
 * compile-time check requires each row's mode to equal its position in the array. That is what
 * lets the mode lookup index the array directly instead of searching it.
 */
#include "catalogue/light_effects.h"

#include <algorithm>
#include <array>

#include "config/text.h"

namespace mw {
namespace {

// mode, name, caption, brightness, speed, colour, colour mode
constexpr std::array<LightEffectRow, 12> kEffects = {{
    {0, "off", "light_mode_1_text", false, false, false, false},
    {1, "steady", "light_mode_2_text", true, true, false, true},
    {2, "breathing", "light_mode_3_text", true, true, false, false},
    {3, "neon", "light_mode_4_text", true, true, false, false},
    {4, "wave", "light_mode_5_text", true, true, false, false},
    {5, "reactive", "light_mode_6_text", true, true, false, true},
    {6, "single_color", "light_mode_7_text", true, false, true, false},
    {7, "flash", "light_mode_8_text", true, true, false, true},
    {8, "spectrum", "light_mode_9_text", true, true, true, true},
    {9, "ripple", "light_mode_10_text", true, true, true, true},
    {10, "trail", "light_mode_11_text", true, true, true, true},
    {11, "custom", "light_mode_12_text", true, true, true, true},
}};

// Adding or reordering a row so that a mode stops matching its index fails the static_assert and
// stops the build.
constexpr bool ModesArePositions() {
  for (std::size_t i = 0; i < kEffects.size(); ++i)
    if (kEffects[i].mode != static_cast<std::int32_t>(i)) return false;
  return true;
}
static_assert(ModesArePositions());

}  // namespace

std::span<const LightEffectRow> LightEffectTable() { return kEffects; }

const LightEffectRow* FindLightEffect(std::int32_t mode) {
  // Negative and past-end modes give nullptr: mode 12 has no row.
  if (mode < 0 || static_cast<std::size_t>(mode) >= kEffects.size()) return nullptr;
  return &kEffects[static_cast<std::size_t>(mode)];
}

const LightEffectRow* FindLightEffect(std::string_view name) {
  // A linear search with EqualsNoCase; the first row whose name matches wins.
  const auto it = std::find_if(kEffects.begin(), kEffects.end(), [&](const LightEffectRow& r) { return EqualsNoCase(r.name, name); });
  return it == kEffects.end() ? nullptr : &*it;
}

}  // namespace mw
