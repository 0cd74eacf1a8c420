/*
 * Applies user-given DPI and lift-off values to a ProfileRecord, checking each against the level
 * count, the sensor's range or the device's lift-off range. A refusal returns an Error and leaves
 * the record unchanged. dpi_index and dpi_value are 0-based, while every level argument is
 * 1-based.
 */
#include "catalogue/dpi_settings.h"

#include <algorithm>
#include <utility>

namespace mw {

Status SetDpiLevelCount(ProfileRecord& p, long count) {
  if (count < 1 || count > static_cast<long>(kDpiLevels))
    return Error{"the DPI levels in use are 1.." + std::to_string(kDpiLevels) + ", not " + std::to_string(count)};
  p.dpi_count = static_cast<std::uint8_t>(count);
  // Keeps the level in use among the levels in use: count 3 with index 4 moves the index to 2.
  if (p.dpi_index > count - 1) p.dpi_index = static_cast<std::int32_t>(count - 1);
  return {};
}

Status SetCurrentDpiLevel(ProfileRecord& p, long level) {
  // A dpi_count of 0 is treated as 1, so level 1 is always accepted.
  const long count = std::max<long>(1, p.dpi_count);
  if (level < 1 || level > count)
    return Error{"the DPI level in use is one of 1.." + std::to_string(count) + " (the levels in use), not " +
                 std::to_string(level)};
  p.dpi_index = static_cast<std::int32_t>(level - 1);
  return {};
}

// Falls back to the code itself when DpiFigure gives no figure.
long long DpiFigureOf(const SensorSpec* sensor, std::int32_t code) { return DpiFigure(sensor, code).value_or(code); }

namespace {

// The lowest and the highest figure the sensor offers.
std::pair<long long, long long> FigureRange(const SensorSpec& sensor) {
  return {DpiFigureOf(&sensor, sensor.range.minimum), DpiFigureOf(&sensor, sensor.range.maximum)};
}

}  // namespace

Result<std::string> SetDpiFigure(ProfileRecord& p, const SensorSpec* sensor, int level, long long figure) {
  // Checked against kDpiLevels, not dpi_count, so a level that is not in use can still be set.
  if (level < 1 || level > static_cast<int>(kDpiLevels)) return Error{"there is no DPI level " + std::to_string(level)};
  std::int32_t& code = p.dpi_value[static_cast<std::size_t>(level - 1)];
  std::string note;
  if (sensor) {
    const auto [lowest, highest] = FigureRange(*sensor);
    if (figure < lowest || figure > highest)
      return Error{std::to_string(figure) + " DPI is outside what this sensor offers (" + std::to_string(lowest) + ".." +
                   std::to_string(highest) + ")"};
    // The level's present figure tells DpiCodeForFigure which way the change goes when the figure
    // falls between steps.
    code = DpiCodeForFigure(*sensor, figure, DpiFigureOf(sensor, code));
    if (const long long taken = DpiFigureOf(sensor, code); taken != figure)
      note = "this sensor has no " + std::to_string(figure) + " DPI step: " + std::to_string(taken) +
             " was set, the nearest in the direction of the change";
  } else {
    if (figure < 1 || figure > 1000000) return Error{std::to_string(figure) + " is not a DPI code this mouse takes"};
    code = static_cast<std::int32_t>(figure);  // no sensor row: codes as they are
  }
  // Empty when the exact figure was set.
  return note;
}

long long ClampDpiFigure(const SensorSpec* sensor, long long figure) {
  // Without a sensor row, any figure passes unchanged.
  if (!sensor) return figure;
  const auto [lowest, highest] = FigureRange(*sensor);
  return std::clamp(figure, lowest, highest);
}

void SetDpiCode(ProfileRecord& p, const SensorSpec* sensor, int level, std::int32_t code) {
  // A level outside 1..kDpiLevels is ignored without an error.
  if (level < 1 || level > static_cast<int>(kDpiLevels)) return;
  p.dpi_value[static_cast<std::size_t>(level - 1)] = ClampDpiCode(sensor, code);
}

Status SetLiftOffDistance(ProfileRecord& p, const DeviceSettings& device, long steps) {
  // Refuses both 0 and -1; -1 is left when the description has no Distance key.
  if (device.lift_off_enabled <= 0) return Error{"this mouse has no lift-off setting"};
  if (steps < device.lift_off_min || steps > device.lift_off_max)
    return Error{"the lift-off distance of this mouse is " + std::to_string(device.lift_off_min) + ".." +
                 std::to_string(device.lift_off_max) + ", not " + std::to_string(steps)};
  p.lift_off_distance = static_cast<std::int32_t>(steps);
  return {};
}

}  // namespace mw
