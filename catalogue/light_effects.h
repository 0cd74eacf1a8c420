#pragma once
// The lighting effects, one row each: the stored mode, the name mwctl takes, the option's
// language key and the settings the effect uses. The lighting page shows the settings of
// the selected row; adding an effect is a row here and an option in the skin.
#include <cstdint>
#include <span>
#include <string_view>

namespace mw {

struct LightEffectRow {
  std::int32_t mode;      // light_mode; option light_mode_option_<mode + 1>
  std::string_view name;  // "off", "steady", ...
  std::string_view caption_key;
  bool brightness;   // light_brightness
  bool speed;        // light_speed
  bool color;        // light_color, the effect colour
  bool color_mode;   // light_color_mode with fixed_color or light_colors
  bool UsesAnySetting() const { return brightness || speed || color || color_mode; }
};

std::span<const LightEffectRow> LightEffectTable();
// The row of a stored mode, or nullptr.
const LightEffectRow* FindLightEffect(std::int32_t mode);
// By name, case-insensitive, or nullptr.
const LightEffectRow* FindLightEffect(std::string_view name);
// A stored mode no row has: shown and kept with every setting visible.
inline constexpr LightEffectRow kUnknownLightEffect = {-1, "", "", true, true, true, true};

}  // namespace mw
