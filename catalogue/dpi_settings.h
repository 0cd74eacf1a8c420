#pragma once
// The settings whose ranges the mouse gives: the DPI levels (their count, the level in use,
// each level's DPI and colour) and the lift-off distance. Each rule is written once here, for
// the window's performance tab and mwctl alike; the ranges come from the device description
// (its sensor's steps, its lift-off steps).
#include <cstdint>
#include <string>

#include "catalogue/device_settings.h"
#include "catalogue/sensors.h"
#include "config/records.h"
#include "config/result.h"

namespace mw {

// How many levels the DPI button steps through, 1..kDpiLevels; the level in use stays among
// them.
Status SetDpiLevelCount(ProfileRecord& p, long count);
// The level in use, 1..the count.
Status SetCurrentDpiLevel(ProfileRecord& p, long level);

// What a level shows for a code: its DPI figure, or the code itself for a sensor whose codes
// have no figure.
long long DpiFigureOf(const SensorSpec* sensor, std::int32_t code);
// Level `level` (1..kDpiLevels) set to a DPI figure the user gave: refused outside what the
// sensor offers; between its steps, the step toward the change (DpiCodeForFigure from the
// level's present figure). Without a sensor the figure is kept as the code. Gives a note when
// what was set differs from what was given.
Result<std::string> SetDpiFigure(ProfileRecord& p, const SensorSpec* sensor, int level, long long figure);
// A figure brought into what the sensor offers (a field that cannot hold more takes its end).
long long ClampDpiFigure(const SensorSpec* sensor, long long figure);
// Level `level` set to a code (a slider's): brought into the sensor's range.
void SetDpiCode(ProfileRecord& p, const SensorSpec* sensor, int level, std::int32_t code);

// The lift-off distance in the steps the mouse offers; refused for a mouse without one.
Status SetLiftOffDistance(ProfileRecord& p, const DeviceSettings& device, long steps);

}  // namespace mw
