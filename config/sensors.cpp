#include "config/sensors.h"

#include <algorithm>

namespace mw {
namespace {

enum class TextRule { kTable3050, kTimes40, kTimes50, kSplit3370, kTimes100 };

struct SensorRow {
  int model;
  TextRule text;
  DpiCodes defaults;
};

constexpr DpiCodes kTens = {10, 20, 30, 40, 50, 60, 70, 80};
constexpr DpiCodes kZeros = {};

constexpr std::array kSensors = {
    SensorRow{3050, TextRule::kTable3050, {2, 3, 4, 5, 6, 8, 10, 12}},
    SensorRow{3104, TextRule::kTimes40, {25, 50, 75, 100, 125, 150, 175, 200}},
    SensorRow{3212, TextRule::kTimes40, {13, 26, 52, 78, 86, 189, 70, 80}},
    SensorRow{3330, TextRule::kTimes50, kTens},
    SensorRow{6400, TextRule::kTimes50, kTens},
    SensorRow{3370, TextRule::kSplit3370, kZeros},
    SensorRow{36, TextRule::kTimes100, kZeros},
    SensorRow{37, TextRule::kTimes100, kZeros},
    SensorRow{38, TextRule::kTimes100, kZeros},
    SensorRow{60, TextRule::kTimes100, kZeros},
    SensorRow{3325, TextRule::kTimes100, kTens},
    SensorRow{3327, TextRule::kTimes100, kTens},
    SensorRow{3333, TextRule::kTimes100, kTens},
    SensorRow{3335, TextRule::kTimes100, kTens},
};

constexpr std::array<int, 12> k3050Figures = {250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2500, 3000, 3500, 4000};

const SensorRow* FindSensor(int model) {
  const auto it = std::find_if(kSensors.begin(), kSensors.end(), [model](const SensorRow& r) { return r.model == model; });
  return it == kSensors.end() ? nullptr : &*it;
}

}  // namespace

std::string DpiText(int sensor_model, std::int32_t code) {
  const SensorRow* row = FindSensor(sensor_model);
  if (!row) return {};
  const long long c = code;  // wide enough that no stored code overflows the figure
  long long figure = 0;
  switch (row->text) {
    case TextRule::kTable3050: figure = (c >= 1 && c <= 12) ? k3050Figures[c - 1] : 1000; break;
    case TextRule::kTimes40: figure = c * 40; break;
    case TextRule::kTimes50: figure = c * 50; break;
    case TextRule::kSplit3370: figure = c <= 200 ? c * 50 : (c - 100) * 100; break;
    case TextRule::kTimes100: figure = c * 100; break;
  }
  return std::to_string(figure);
}

DpiCodes DefaultDpiCodes(int sensor_model) {
  const SensorRow* row = FindSensor(sensor_model);
  return row ? row->defaults : kZeros;
}

}  // namespace mw
