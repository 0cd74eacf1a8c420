/*
 * Gives the factory function of each button slot and fills a new profile with fixed defaults. The
 * DPI codes come from the device's sensor, and the lift-off distance comes from the device
 * description.
 */
#include "catalogue/profile_defaults.h"

#include <array>

#include "config/colors.h"
#include "catalogue/functions.h"
#include "catalogue/report_rates.h"
#include "catalogue/sensors.h"

namespace mw {
namespace {

// click, menu, scroll, forward, backward, dpi_up, dpi_down, seven times off, scroll_up, scroll_down
constexpr std::array<std::uint8_t, 16> kFirstSetDefaults = {1, 2, 3, 4, 5, 7, 8, 0, 0, 0, 0, 0, 0, 0, 11, 12};

}  // namespace

std::uint8_t SlotDefaultFunction(std::size_t slot) {
  if (slot >= kButtonSlots) return 0;
  // Slot 16 alone gets kFunctionSendGun; slots 17..31 repeat the first set, so slot 20 gets
  // kFirstSetDefaults[4] = 5.
  if (slot == 16) return kFunctionSendGun;
  return kFirstSetDefaults[slot % 16];
}

void BuildDefaultProfile(ProfileRecord& p, const DeviceSettings& device) {
  p.pointer_speed = 6;
  p.scroll_lines = 3;
  p.double_click_speed = 5;
  p.enhance_precision = 0;
  p.scroll_by_page = 0;
  p.reserved_120 = 10;
  p.reserved_124 = 10;
  p.report_rate_index = kDefaultReportRateIndex;
  p.dpi_index = 0;
  // Mode 4 is the "wave" row of the lighting effects table.
  p.light_mode = 4;
  p.light_brightness = 255;
  p.light_speed = 3;
  p.light_color_mode = 1;
  p.reserved_256 = 2;
  p.light_color = 255;
  p.lift_off_distance = DefaultLiftOffDistance(device);
  p.key_response_ms = 4;
  p.dpi_count = static_cast<std::uint8_t>(kDpiLevels);
  p.fixed_color = {255, 0, 0};
  p.reserved317 = {};
  p.reserved_328 = 0;
  p.button_mode = 0;

  // dpi_value and dpi_value_spare get the same codes; reserved_264 is 1 for levels 0..6 and 0 for
  // any after them.
  const DpiCodes codes = DefaultDpiCodes(device.sensor);
  for (std::size_t i = 0; i < kDpiLevels; ++i) {
    p.dpi_value[i] = codes[i];
    p.dpi_value_spare[i] = codes[i];
    p.dpi_slot_on[i] = 1;
    p.dpi_color[i] = kDefaultLevelColors[i];
    p.light_colors[i] = kDefaultLevelColors[i];
    p.reserved_264[i] = i < 7 ? 1 : 0;
  }

  for (std::size_t i = 0; i < kButtonSlots; ++i) {
    ButtonBinding& b = p.buttons[i];
    // Each binding's button_index equals its slot position.
    b.button_index = static_cast<std::uint8_t>(i);
    b.function = SlotDefaultFunction(i);
    b.function_param = 0;
    SetText(b.item_name, u"");
    b.gun_color = 255;
    b.gun_index = -1;
    b.macro_index = -1;
    b.fire_time = 0;
    b.fire_delay = 2;
  }
}

}  // namespace mw
