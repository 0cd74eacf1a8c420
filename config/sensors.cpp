/*
 * Answers, for each sensor model in one constant table, how a stored DPI code reads as a figure,
 * which code range a slider offers and which eight codes a new profile starts with. Every public
 * function finds the row by linear search on the model. An unknown model gets empty text, no
 * range, unchanged codes and all-zero defaults.
 */
#include "config/sensors.h"

#include <algorithm>
#include <array>

namespace mw {
namespace {

enum class TextRule { kNone, kTable3050, kTimes40, kTimes50, kSplit3370, kTimes100 };

struct SensorRow {
  int model;
  TextRule text;
  DpiCodes defaults;
  DpiRange range;
};

constexpr DpiCodes kTens = {10, 20, 30, 40, 50, 60, 70, 80};
constexpr DpiCodes kZeros = {};

// Each range pairs code bounds with the texts of its ends, which match the row's text rule: model
// 3330 spans codes 1 to 144, read as 50 and 7200 at 50 per code.
constexpr std::array kSensors = {
    SensorRow{3050, TextRule::kTable3050, {2, 3, 4, 5, 6, 8, 10, 12}, {1, 12, "250", "4000"}},
    SensorRow{3104, TextRule::kTimes40, {25, 50, 75, 100, 125, 150, 175, 200}, {16, 212, "640", "8480"}},
    SensorRow{3212, TextRule::kTimes40, {13, 26, 52, 78, 86, 189, 70, 80}, {1, 189, "40", "7560"}},
    SensorRow{3330, TextRule::kTimes50, kTens, {1, 144, "50", "7200"}},
    SensorRow{6400, TextRule::kTimes50, kTens, {4, 248, "200", "12400"}},
    SensorRow{3370, TextRule::kSplit3370, kZeros, {1, 290, "50", "19000"}},
    SensorRow{36, TextRule::kTimes100, kZeros, {1, 80, "100", "8000"}},
    SensorRow{37, TextRule::kTimes100, kZeros, {1, 120, "100", "12000"}},
    SensorRow{38, TextRule::kTimes100, kZeros, {1, 160, "100", "16000"}},
    SensorRow{60, TextRule::kTimes100, kZeros, {1, 240, "100", "24000"}},
    SensorRow{3325, TextRule::kTimes100, kTens, {2, 100, "200", "10000"}},
    SensorRow{3327, TextRule::kTimes100, kTens, {2, 124, "200", "12400"}},
    SensorRow{3333, TextRule::kTimes100, kTens, {2, 80, "200", "8000"}},
    SensorRow{5050, TextRule::kNone, kZeros, {1, 17, "125", "2750"}},
    SensorRow{3335, TextRule::kTimes100, kTens, {1, 160, "100", "16000"}},
};

constexpr std::array<int, 12> k3050Figures = {250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2500, 3000, 3500, 4000};

const SensorRow* FindSensor(int model) {
  const auto it = std::find_if(kSensors.begin(), kSensors.end(), [model](const SensorRow& r) { return r.model == model; });
  return it == kSensors.end() ? nullptr : &*it;
}

}  // namespace

std::string DpiText(int sensor_model, std::int32_t code) {
  const SensorRow* row = FindSensor(sensor_model);
  // A kNone row, model 5050 here, still has a range for clamping but gives no text.
  if (!row || row->text == TextRule::kNone) return {};
  const long long c = code;  // wide enough that no stored code overflows the figure
  long long figure = 0;
  switch (row->text) {
    case TextRule::kNone: break;
    // Codes 1 to 12 index the table, so code 3 reads 750; any other code reads 1000.
    case TextRule::kTable3050: figure = (c >= 1 && c <= 12) ? k3050Figures[c - 1] : 1000; break;
    case TextRule::kTimes40: figure = c * 40; break;
    case TextRule::kTimes50: figure = c * 50; break;
    // Up to code 200 each step is 50, above it 100: code 200 reads 10000, 201 reads 10100 and 290
    // reads 19000.
    case TextRule::kSplit3370: figure = c <= 200 ? c * 50 : (c - 100) * 100; break;
    case TextRule::kTimes100: figure = c * 100; break;
  }
  return std::to_string(figure);
}

std::optional<DpiRange> DpiRangeOf(int sensor_model) {
  const SensorRow* row = FindSensor(sensor_model);
  if (!row) return std::nullopt;
  return row->range;
}

std::int32_t ClampDpiCode(int sensor_model, std::int32_t code) {
  const auto range = DpiRangeOf(sensor_model);
  // Example: under model 3104, range 16 to 212, code 5 becomes 16 and 300 becomes 212.
  return range ? std::clamp(code, range->minimum, range->maximum) : code;
}

void ClampDpiCodes(int sensor_model, DpiCodes& codes) {
  for (std::int32_t& c : codes) c = ClampDpiCode(sensor_model, c);
}

DpiCodes DefaultDpiCodes(int sensor_model) {
  const SensorRow* row = FindSensor(sensor_model);
  return row ? row->defaults : kZeros;
}

}  // namespace mw
