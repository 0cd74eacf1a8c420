#pragma once
// Per-sensor DPI rules: how a stored DPI code reads as a figure, and a new profile's codes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mw {

using DpiCodes = std::array<std::int32_t, 8>;

// The DPI figure text of a code under a sensor model; empty for an unknown sensor.
std::string DpiText(int sensor_model, std::int32_t code);

// The codes a new profile starts with (all zero for sensors without defaults).
DpiCodes DefaultDpiCodes(int sensor_model);

// The code range a level slider offers, with the DPI texts of its ends.
struct DpiRange {
  int minimum;
  int maximum;
  const char* lowest_text;
  const char* highest_text;
};
std::optional<DpiRange> DpiRangeOf(int sensor_model);

// Codes outside the sensor's range are brought to its nearest end, so no code the sensor
// cannot encode reaches the mouse. Sensors without a range keep their codes.
std::int32_t ClampDpiCode(int sensor_model, std::int32_t code);
void ClampDpiCodes(int sensor_model, DpiCodes& codes);

}  // namespace mw
