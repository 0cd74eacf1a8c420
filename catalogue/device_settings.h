#pragma once
// The device description (Data.ini or a model file of the device database), read once at
// start-up and checked as it is read: every problem is kept, with what was assumed instead,
// so the window and mwctl can tell the user.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/notice.h"
#include "catalogue/sensors.h"

namespace mw {

// A neutral id pair used when the description names none.
inline constexpr std::uint16_t kBuiltInVendorId = 0x1209;
inline constexpr std::uint16_t kBuiltInProductId = 0x4D57;


struct DeviceSettings {
  std::uint16_t vendor_id = kBuiltInVendorId;
  std::uint16_t product_id = kBuiltInProductId;
  int ini_dpi = -1;
  int sensor_number = -1;              // as the description names it, for messages
  const SensorSpec* sensor = nullptr;  // its row; nullptr when none or an unknown one is named
  int lift_off_enabled = -1;
  int lift_off_min = 0;  // the slider range, always within the eight entries of lift_off_codes
  int lift_off_max = 7;
  int ver_h = -1;  // expected firmware version; -1 when the description names none
  int ver_l = -1;
  bool firmware_check_enabled = true;
  std::array<std::uint8_t, 8> lift_off_codes{};
  // Per button: bytes 0..3 a fixed button code, byte 4 == 1 when the user's assignment is
  // sent. A button the description does not fix (no line, or one that does not parse)
  // sends the user's assignment.
  std::array<std::array<std::uint8_t, 5>, 32> ini_button_defaults{};
  std::vector<Notice> problems;  // each says what was assumed instead
};

// Reads and checks a description: a key that is absent or does not parse keeps its default,
// and every problem is listed in `problems`.
DeviceSettings ReadDeviceSettings(const IniFile& ini);
// What is used when no description was found at all.
DeviceSettings MissingDeviceSettings();

// What is used when the description file exists but cannot be read (`why`: the reason, naming it).
DeviceSettings UnreadableDeviceSettings(const std::string& why);

// The lift_off_codes entry a stored lift_off_distance selects: the value brought into the
// slider's range, so the slider and the mouse show the same distance.
int LiftOffEntry(const DeviceSettings& settings, std::int32_t lift_off_distance);
// A new profile's lift_off_distance: the lowest of the range, the usual factory setting.
std::int32_t DefaultLiftOffDistance(const DeviceSettings& settings);

}  // namespace mw
