/*
 * Holds the per-sensor table and the code arithmetic the rest of the program goes through. Each
 * SensorSpec row carries function pointers that turn a DPI code into its figure and into the byte
 * sent to the mouse. The lookups return pointers into the constant table, which lives for the
 * whole run, so callers may keep them. A row's own default codes are used when it has them.
 * Otherwise SpreadDefaults builds eight levels from the figure rule through DpiCodeForFigure, or
 * through EvenCodes when the sensor has no figures. Encoding goes level by level from the stored
 * codes and the slot on/off flags, and the range mask is a separate byte taken from the same
 * codes.
 */
#include "catalogue/sensors.h"

#include <algorithm>
#include <vector>

namespace mw {
namespace {

// Default codes shared by the rows that name kTens. With a ×100 figure rule they read as 1000 to
// 8000 DPI in steps of 1000, and with a ×50 rule as 500 to 4000.
constexpr DpiCodes kTens = {10, 20, 30, 40, 50, 60, 70, 80};

// The figures of sensor 3050's codes 1 to 12, in order, read by Figure3050; code 9 is 2500 DPI.
constexpr std::array<long long, 12> k3050Figures = {250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2500, 3000, 3500, 4000};

// Sensor 3335's byte of each code up to 160 (above it, of half the code).
constexpr std::array<std::uint8_t, 161> kTable3335 = {
    80,  0,   2,   3,   4,   5,   6,   7,   9,   10,  11,  12,  13,  14,  16,  17,  18,  19,  20,  22,  23,
    24,  25,  26,  27,  29,  30,  31,  32,  33,  35,  37,  38,  39,  40,  41,  42,  44,  45,  46,  47,  48,
    50,  51,  52,  53,  54,  56,  57,  58,  59,  60,  62,  63,  64,  65,  66,  68,  69,  70,  71,  72,  74,
    75,  76,  77,  78,  80,  81,  82,  83,  84,  86,  87,  88,  89,  90,  92,  93,  94,  95,  96,  98,  99,
    100, 101, 102, 104, 105, 106, 107, 108, 110, 111, 112, 113, 114, 116, 117, 118, 119, 120, 122, 123, 124,
    125, 126, 128, 129, 130, 131, 132, 134, 135, 136, 137, 138, 140, 141, 142, 143, 144, 146, 147, 148, 149,
    150, 152, 153, 154, 155, 156, 158, 159, 160, 161, 162, 164, 165, 166, 167, 168, 170, 171, 172, 173, 174,
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189};

// Keeps the low eight bits, so the wire rules can compute in 64 bits and any result past 255 wraps
// modulo 256.
constexpr std::uint8_t Byte(std::int64_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Figure rules.
constexpr long long Times40(long long c) { return c * 40; }
constexpr long long Times50(long long c) { return c * 50; }
constexpr long long Times100(long long c) { return c * 100; }
// Codes outside 1 to 12 read as 1000 instead of indexing past the array.
constexpr long long Figure3050(long long c) { return c >= 1 && c <= 12 ? k3050Figures[static_cast<std::size_t>(c - 1)] : 1000; }
// Steps of 50 up to code 200 (10000 DPI), then steps of 100: code 201 is 10100 and code 290 is
// 19000.
constexpr long long Figure3370(long long c) { return c <= 200 ? c * 50 : (c - 100) * 100; }

// Wire rules.
constexpr std::uint8_t Wire36(std::int64_t v) {
  // Trace: code 41 gives d = 40 and is sent as 40; code 80 gives d = 79, which is above 40, and is
  // sent as 0x40 | 39 = 0x67.
  const std::int64_t d = v - 1;
  return Byte(d > 40 ? (0x40 | (d / 2)) : d);
}
constexpr std::uint8_t Wire37(std::int64_t v) { return Byte(v < 61 ? v - 1 : (0x40 | (v / 2 - 1))); }
constexpr std::uint8_t Wire38(std::int64_t v) { return Byte(v < 81 ? v - 1 : (0x80 | (v / 2 - 1))); }
constexpr std::uint8_t Wire60(std::int64_t v) { return Byte(v < 121 ? v - 1 : (0x80 | (v / 2 - 1))); }
constexpr std::uint8_t Wire3050(std::int64_t v) {
  // Codes 1 to 8 go as they are and 9 to 12 as 0x45 to 0x48; any other code is sent as 6.
  return Byte((v >= 1 && v <= 8) ? v : (v >= 9 && v <= 12) ? 0x45 + (v - 9) : 6);
}
constexpr std::uint8_t Wire3104(std::int64_t v) { return Byte(v < 107 ? v : (0x80 | (v / 2))); }
constexpr std::uint8_t Wire3212(std::int64_t v) {
  // Three bands: below 64 the code goes as it is, 64 to 126 as half the code with 0x40, and above
  // that as a third with 0xC0. For example, code 189 gives 0xC0 | 63 = 0xFF.
  return Byte(v < 64 ? v : v <= 126 ? (0x40 | (v / 2)) : (0xC0 | (v / 3)));
}
constexpr std::uint8_t Wire3325(std::int64_t v) { return Byte(v <= 50 ? v - 1 : (0x40 | (v / 2 - 1))); }
constexpr std::uint8_t Wire3327(std::int64_t v) { return Byte(v < 63 ? v : (0x40 | (v / 2))); }
constexpr std::uint8_t Wire3330(std::int64_t v) { return Byte(v - 1); }
constexpr std::uint8_t Wire3333(std::int64_t v) { return Byte(v < 81 ? v : (0x80 | (v / 2))); }
constexpr std::uint8_t Wire3335(std::int64_t v) {
  // Codes outside the table clamp to its ends instead of reading past it.
  const std::int64_t index = v <= 160 ? v : v / 2;
  // Code 200 reads entry 100; codes from 322 up halve past 160 and take the last entry.
  return kTable3335[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, 160))];
}
// Mirrors Figure3370's two bands: code 200 is sent as 199, code 201 as 100, and a code of 0 or
// below as 0.
constexpr std::uint8_t Wire3370(std::int64_t v) { return Byte(v > 200 ? v - 101 : v >= 1 ? v - 1 : 0); }
constexpr std::uint8_t Wire5050(std::int64_t v) {
  // Codes 1 to 10 go as they are and 12 to 17 as 0x46 to 0x4B; code 11 sends 1, and any other code
  // sends 6.
  return Byte((v >= 1 && v <= 10) ? v : v == 11 ? 1 : (v >= 12 && v <= 17) ? 0x46 + (v - 12) : 6);
}
// Code 124 is sent as 122, and code 248 as 0x80 | 122.
constexpr std::uint8_t Wire6400(std::int64_t v) { return Byte(v < 125 ? v - 2 : (0x80 | (v / 2 - 2))); }

// model, name, range, figure, defaults, wire, slot flags, mask limit
constexpr std::array<SensorSpec, 15> kSensors = {{
    {36, "36", {1, 80, "100", "8000"}, Times100, std::nullopt, Wire36, true},
    {37, "37", {1, 120, "100", "12000"}, Times100, std::nullopt, Wire37},
    {38, "38", {1, 160, "100", "16000"}, Times100, std::nullopt, Wire38},
    {60, "60", {1, 240, "100", "24000"}, Times100, std::nullopt, Wire60},
    {3050, "3050", {1, 12, "250", "4000"}, Figure3050, DpiCodes{2, 3, 4, 5, 6, 8, 10, 12}, Wire3050, true},
    {3104, "3104", {16, 212, "640", "8480"}, Times40, DpiCodes{25, 50, 75, 100, 125, 150, 175, 200}, Wire3104},
    {3212, "3212", {1, 189, "40", "7560"}, Times40, DpiCodes{13, 26, 52, 78, 86, 189, 70, 80}, Wire3212},
    {3325, "3325", {2, 100, "200", "10000"}, Times100, kTens, Wire3325, true},
    {3327, "3327", {2, 124, "200", "12400"}, Times100, kTens, Wire3327, true},
    {3330, "3330", {1, 144, "50", "7200"}, Times50, kTens, Wire3330},
    {3333, "3333", {2, 80, "200", "8000"}, Times100, kTens, Wire3333},
    {3335, "3335", {1, 160, "100", "16000"}, Times100, kTens, Wire3335, false, 160},
    {3370, "3370", {1, 290, "50", "19000"}, Figure3370, std::nullopt, Wire3370, false, 200},
    {5050, "5050", {1, 17, "125", "2750"}, nullptr, std::nullopt, Wire5050, true},
    {6400, "6400", {4, 248, "200", "12400"}, Times50, kTens, Wire6400},
}};

// The DPI figures SpreadDefaults aims its levels at; only those inside a sensor's figure range are
// used.
constexpr std::array<long long, 8> kDefaultFigures = {400, 800, 1200, 1600, 2400, 3200, 6400, 12000};

// Codes spread evenly over the range, its ends included.
DpiCodes EvenCodes(const DpiRange& range) {
  DpiCodes codes{};
  const long long span = range.maximum - range.minimum;
  // Adding 3 before dividing by 7 rounds each step, and i = 7 lands exactly on the maximum. Sensor
  // 5050's range 1 to 17 gives 1, 3, 6, 8, 10, 12, 15, 17.
  for (std::size_t i = 0; i < codes.size(); ++i)
    codes[i] = static_cast<std::int32_t>(range.minimum + (span * static_cast<long long>(i) + 3) / 7);
  return codes;
}

// Example for sensor 36 (codes 1 to 80, figure ×100): the figures 400 to 6400 fit and give codes
// 4, 8, 12, 16, 24, 32 and 64. 12000 lies above 8000, so the range top 80 becomes the eighth
// level.
DpiCodes SpreadDefaults(const SensorSpec& s) {
  if (!s.figure) return EvenCodes(s.range);
  const long long lowest = s.figure(s.range.minimum);
  const long long highest = s.figure(s.range.maximum);
  std::vector<std::int32_t> codes;
  for (long long figure : kDefaultFigures)
    if (figure >= lowest && figure <= highest) codes.push_back(DpiCodeForFigure(s, figure));
  // The top is added only when the targets left room; if it is already present, the dedup below
  // removes the copy.
  if (codes.size() < 8) codes.push_back(s.range.maximum);
  std::sort(codes.begin(), codes.end());
  // Two targets can land on one code under a coarse figure rule, so duplicates are dropped here
  // and refilled below.
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  // A narrow range: halve the widest gaps (the range's bottom counts as a level to split from).
  while (codes.size() < 8) {
    // Each pass splits the widest gap, the lowest one on ties, at its middle. With minimum 1 and
    // codes {5, 10}, the first gap runs from 0 to 5, so 2 is inserted before 5.
    std::int32_t from = s.range.minimum - 1, gap = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const std::int32_t before = i == 0 ? s.range.minimum - 1 : codes[i - 1];
      if (codes[i] - before > gap) gap = codes[i] - before, from = before, at = i;
    }
    // A widest gap of 1 leaves no free code between levels, so splitting stops here.
    if (gap <= 1) break;
    codes.insert(codes.begin() + static_cast<std::ptrdiff_t>(at), std::max(s.range.minimum, from + gap / 2));
  }
  while (codes.size() < 8) codes.push_back(codes.back());  // fewer than eight codes exist
  DpiCodes out{};
  std::copy_n(codes.begin(), 8, out.begin());
  return out;
}

}  // namespace

std::span<const SensorSpec> SensorTable() { return kSensors; }

// Linear search by model number; returns nullptr when no row has it.
const SensorSpec* FindSensor(int model) {
  const auto it = std::find_if(kSensors.begin(), kSensors.end(), [model](const SensorSpec& s) { return s.model == model; });
  return it == kSensors.end() ? nullptr : &*it;
}

// Exact, case-sensitive match on the row's name text.
const SensorSpec* FindSensor(std::string_view name) {
  const auto it = std::find_if(kSensors.begin(), kSensors.end(), [name](const SensorSpec& s) { return s.name == name; });
  return it == kSensors.end() ? nullptr : &*it;
}

std::optional<long long> DpiFigure(const SensorSpec* sensor, std::int32_t code) {
  if (!sensor || !sensor->figure) return std::nullopt;
  return sensor->figure(code);  // wide enough that no stored code overflows the figure
}

std::string DpiText(const SensorSpec* sensor, std::int32_t code) {
  const auto figure = DpiFigure(sensor, code);
  // A code with no figure gives an empty string, not a zero.
  return figure ? std::to_string(*figure) : std::string();
}

// Scans every code in the range, so a figure past either end settles on that end. A sensor without
// figures compares the code itself. On sensor 3370, asking for 10050 from 10000 gives code 201
// (10100), and from 10100 gives code 200 (10000).
std::int32_t DpiCodeForFigure(const SensorSpec& s, long long figure, std::optional<long long> from) {
  const bool upward = from && figure > *from;
  std::int32_t best = s.range.minimum;
  long long best_distance = -1;
  for (int code = s.range.minimum; code <= s.range.maximum; ++code) {
    const long long f = s.figure ? s.figure(code) : code;
    const long long distance = f > figure ? f - figure : figure - f;
    // Moving down, only a strictly smaller distance replaces the best, so the lower code wins a
    // tie. Moving up, an equal distance also replaces it, so the higher code wins.
    if (best_distance < 0 || distance < best_distance || (distance == best_distance && upward))
      best = code, best_distance = distance;
  }
  return best;
}

DpiCodes DefaultDpiCodes(const SensorSpec* sensor) {
  // Without a sensor the result is eight zeros.
  if (!sensor) return {};
  return sensor->defaults ? *sensor->defaults : SpreadDefaults(*sensor);
}

std::int32_t ClampDpiCode(const SensorSpec* sensor, std::int32_t code) {
  return sensor ? std::clamp(code, sensor->range.minimum, sensor->range.maximum) : code;
}

void ClampDpiCodes(const SensorSpec* sensor, DpiCodes& codes) {
  for (std::int32_t& c : codes) c = ClampDpiCode(sensor, c);
}

std::array<std::uint8_t, kDpiLevels> EncodeDpiCodes(const SensorSpec& sensor, const DpiCodes& dpi_value,
                                                    const std::array<std::uint8_t, kDpiLevels>& dpi_slot_on) {
  std::array<std::uint8_t, kDpiLevels> codes{};
  for (std::size_t i = 0; i < kDpiLevels; ++i) {
    // On a slot-flag sensor, a switched-off level copies the byte of the level before it with bit
    // 7 set, and level 0 sends 0x80 alone. A run of off levels keeps the byte of the last level
    // that was on. Sensors without slot flags ignore dpi_slot_on.
    if (sensor.slot_flags && dpi_slot_on[i] == 0)
      codes[i] = i == 0 ? 0x80 : static_cast<std::uint8_t>(codes[i - 1] | 0x80);
    else
      codes[i] = sensor.wire(dpi_value[i]);
  }
  return codes;
}

std::uint8_t DpiRangeMask(const SensorSpec& sensor, const DpiCodes& dpi_value) {
  std::uint8_t mask = 0;
  // Only rows 3335 and 3370 set a limit; every other row returns 0 here.
  if (sensor.range_mask_above == 0) return mask;
  for (std::size_t i = 0; i < kDpiLevels; ++i)
    if (dpi_value[i] > sensor.range_mask_above) mask = static_cast<std::uint8_t>(mask | (1u << i));
  return mask;
}

}  // namespace mw
