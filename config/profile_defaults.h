#pragma once
#include <cstdint>

#include "config/records.h"

namespace mw {

// The factory function of a button slot (0..31); what a binding falls back to.
std::uint8_t SlotDefaultFunction(std::size_t slot);

// Fills a zeroed profile with the defaults of a new profile for the sensor model.
void BuildDefaultProfile(ProfileRecord& profile, int sensor_model);

}  // namespace mw
