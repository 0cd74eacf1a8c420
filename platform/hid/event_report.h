#pragma once
// The one place that knows how the mouse reports its own events (DPI level, report rate or
// button set changed on the mouse) in the input reports of its configuration interface:
//
//   byte 0  0xA0      marks an event report (other input reports are ignored)
//   byte 1  code high the event: 0x07 DPI level, 0x05 report rate, 0x08 button set
//   byte 2  code low  passed through
//   byte 3  value     DPI level 1..8, report interval 8/4/2/1 ms, or button set 1..2
//
// Reports of devices without numbered reports start at byte 0 of what hidapi returns.
#include <cstdint>
#include <optional>
#include <span>

#include "device/hid_bridge.h"

namespace mw {

inline constexpr std::uint8_t kEventReportMarker = 0xA0;

std::optional<DeviceEvent> ParseEventReport(std::span<const std::uint8_t> report);

}  // namespace mw
