/*
 * Turns an input report of at least four bytes that starts with the event marker into a
 * DeviceEvent carrying its code and value.
 */
#include "platform/hid/event_report.h"

namespace mw {

std::optional<DeviceEvent> ParseEventReport(std::span<const std::uint8_t> report) {
  if (report.size() < 4 || report[0] != kEventReportMarker) return std::nullopt;
  const auto code = static_cast<std::uint16_t>((report[1] << 8) | report[2]);
  return DeviceEvent{DeviceEvent::Kind::kReport, code, report[3]};
}

}  // namespace mw
