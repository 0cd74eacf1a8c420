#pragma once
// One row per sensor: the DPI code range and its end texts, how a code reads as a DPI figure,
// the default codes, the byte a code is sent as, whether switched-off levels are sent with
// their flag, and the level mask of the range command. Everything that depends on the
// sensor takes its row; a sensor without a row is refused when the device data is read.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/records.h"

namespace mw {

using DpiCodes = std::array<std::int32_t, kDpiLevels>;

// The code range a level slider offers, with the DPI texts of its ends.
struct DpiRange {
  int minimum;
  int maximum;
  const char* lowest_text;
  const char* highest_text;
};

struct SensorSpec {
  int model;
  std::string_view name;  // the model number as text: the name mwctl and Data.ini use
  DpiRange range;
  // The DPI figure a code stands for; nullptr when the sensor's codes have no figure.
  long long (*figure)(long long code);
  // The codes a new profile starts with; nullopt: built from the range (DefaultDpiCodes).
  std::optional<DpiCodes> defaults;
  // The byte the mouse takes for a code; wide arithmetic, the result taken modulo 256.
  std::uint8_t (*wire)(std::int64_t code);
  bool slot_flags = false;  // a switched-off level is sent as the level before it with bit 7
  // Codes above this set their bit in the range mask (command 0x07); 0: no range command.
  int range_mask_above = 0;
};

std::span<const SensorSpec> SensorTable();
const SensorSpec* FindSensor(int model);
const SensorSpec* FindSensor(std::string_view name);

// The DPI figure text of a code; empty for no sensor or a sensor without figures.
std::string DpiText(const SensorSpec* sensor, std::int32_t code);
std::optional<long long> DpiFigure(const SensorSpec* sensor, std::int32_t code);

// The codes a new profile starts with. A sensor whose row gives none gets eight levels
// spread over its range: the codes nearest 400, 800, 1200, 1600, 2400, 3200, 6400 and
// 12000 DPI that the range holds, its top level next, and even steps over the rest. All
// zero only without a sensor.
DpiCodes DefaultDpiCodes(const SensorSpec* sensor);

// The one rule for a DPI figure a user gives (typed in the window, set by mwctl, or a
// default): the code in the range whose figure is nearest; of two equally near, the one in the
// direction the value moved from `from` (the lower without one), so stepping by 50 from 10000
// reaches 10100 where the sensor has no 10050, and stepping back returns. A figure beyond the
// range takes its end.
std::int32_t DpiCodeForFigure(const SensorSpec& sensor, long long figure, std::optional<long long> from = std::nullopt);

// Codes outside the sensor's range are brought to its nearest end, so no code the sensor
// cannot encode reaches the mouse. Without a sensor codes are kept.
std::int32_t ClampDpiCode(const SensorSpec* sensor, std::int32_t code);
void ClampDpiCodes(const SensorSpec* sensor, DpiCodes& codes);

// The eight DPI table bytes, slot flags honoured for the sensors that use them.
std::array<std::uint8_t, kDpiLevels> EncodeDpiCodes(const SensorSpec& sensor, const DpiCodes& dpi_value,
                                                    const std::array<std::uint8_t, kDpiLevels>& dpi_slot_on);
// Bit i set when level i's code is above the sensor's mask limit.
std::uint8_t DpiRangeMask(const SensorSpec& sensor, const DpiCodes& dpi_value);

}  // namespace mw
