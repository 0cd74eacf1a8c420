#pragma once
#include <cstdint>

#include "catalogue/device_settings.h"
#include "config/records.h"

namespace mw {

// The factory function of a button slot (0..31); what a binding falls back to.
std::uint8_t SlotDefaultFunction(std::size_t slot);

// Fills a zeroed profile with the defaults of a new profile for the described mouse: its
// sensor's default DPI levels and a lift-off distance inside its range.
void BuildDefaultProfile(ProfileRecord& profile, const DeviceSettings& device);

}  // namespace mw
