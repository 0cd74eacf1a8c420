#pragma once
// The device defaults of Data.ini, read once at start-up.
#include <array>
#include <cstdint>

#include "config/ini_file.h"

namespace mw {

// A neutral id pair used when Data.ini names none.
inline constexpr std::uint16_t kBuiltInVendorId = 0x1209;
inline constexpr std::uint16_t kBuiltInProductId = 0x4D57;

struct DeviceSettings {
  std::uint16_t vendor_id = kBuiltInVendorId;
  std::uint16_t product_id = kBuiltInProductId;
  int ini_dpi = -1;
  int sensor_model = -1;
  int lift_off_enabled = -1;
  int lift_off_min = 0;
  int lift_off_max = 0;
  int ver_h = -1;  // expected firmware version; -1 when Data.ini names none
  int ver_l = -1;
  bool firmware_check_enabled = true;
  std::array<std::uint8_t, 8> lift_off_codes{};
  // Per button: bytes 0..3 a fixed button code, byte 4 == 1 when the user's assignment is sent.
  std::array<std::array<std::uint8_t, 5>, 32> ini_button_defaults{};
};

// Each key that is absent or does not parse keeps its default.
DeviceSettings ReadDeviceSettings(const IniFile& ini);

}  // namespace mw
