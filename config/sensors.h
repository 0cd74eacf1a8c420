#pragma once
// Per-sensor DPI rules: how a stored DPI code reads as a figure, and a new profile's codes.
#include <array>
#include <cstdint>
#include <string>

namespace mw {

using DpiCodes = std::array<std::int32_t, 8>;

// The DPI figure text of a code under a sensor model; empty for an unknown sensor.
std::string DpiText(int sensor_model, std::int32_t code);

// The codes a new profile starts with (all zero for sensors without defaults).
DpiCodes DefaultDpiCodes(int sensor_model);

}  // namespace mw
