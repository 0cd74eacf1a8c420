/*
 * Tests the sensor table and the settings built from it. The sensor checks cover lookup by model
 * number or name, the code range of each sensor, the default DPI levels, and the conversion
 * between DPI codes and their displayed figures in both directions. Further tests cover the
 * factory defaults of a new profile, the report-rate table and the conversion between ARGB and
 * stored colors.
 */
#include "catalogue/sensors.h"

#include <gtest/gtest.h>

#include "config/colors.h"
#include "catalogue/device_settings.h"
#include "catalogue/profile_defaults.h"
#include "config/records.h"
#include "catalogue/report_rates.h"

namespace mw {
namespace {

// Turns a model's default DPI codes into their display text. An unknown model gives a null sensor,
// which yields no codes and so an empty list.
std::vector<std::string> DefaultTexts(int model) {
  const SensorSpec* sensor = FindSensor(model);
  std::vector<std::string> texts;
  for (std::int32_t code : DefaultDpiCodes(sensor)) texts.push_back(DpiText(sensor, code));
  return texts;
}

using Texts = std::vector<std::string>;

TEST(Sensors, DefaultLevelsReadAsTheirFigures) {
  // The table's own defaults.
  EXPECT_EQ(DefaultTexts(3050), (Texts{"500", "750", "1000", "1250", "1500", "2000", "3000", "4000"}));
  EXPECT_EQ(DefaultTexts(3104), (Texts{"1000", "2000", "3000", "4000", "5000", "6000", "7000", "8000"}));
  EXPECT_EQ(DefaultTexts(3335), (Texts{"1000", "2000", "3000", "4000", "5000", "6000", "7000", "8000"}));
  EXPECT_EQ(DefaultDpiCodes(FindSensor(3212)), (DpiCodes{13, 26, 52, 78, 86, 189, 70, 80}));
  // Sensors the table gives none get levels spread over their range, never all zero.
  const Texts spread = {"400", "800", "1200", "1600", "2400", "3200", "6400", "12000"};
  EXPECT_EQ(DefaultTexts(3370), spread);
  EXPECT_EQ(DefaultDpiCodes(FindSensor(3370)), (DpiCodes{8, 16, 24, 32, 48, 64, 128, 220}));
  EXPECT_EQ(DefaultTexts(37), spread);
  EXPECT_EQ(DefaultTexts(38), spread);
  EXPECT_EQ(DefaultTexts(60), spread);
  // 12000 is beyond sensor 36: its top level takes the last place.
  EXPECT_EQ(DefaultTexts(36), (Texts{"400", "800", "1200", "1600", "2400", "3200", "6400", "8000"}));
  // Codes without figures: even steps over the range, both ends included.
  EXPECT_EQ(DefaultDpiCodes(FindSensor(5050)), (DpiCodes{1, 3, 6, 8, 10, 12, 15, 17}));
  EXPECT_EQ(DefaultDpiCodes(nullptr), DpiCodes{});
}

// Each row's name is its model number in decimal, so both lookups reach the same row; a number or
// a name not in the table gives null.
TEST(Sensors, EveryRowIsFoundByNumberAndName) {
  for (const SensorSpec& s : SensorTable()) {
    EXPECT_EQ(FindSensor(s.model), &s);
    EXPECT_EQ(FindSensor(s.name), &s);
    EXPECT_EQ(std::to_string(s.model), s.name);
  }
  EXPECT_EQ(FindSensor(1234), nullptr);
  EXPECT_EQ(FindSensor("pmw"), nullptr);
}

TEST(Sensors, DpiTextRules) {
  struct Case {
    int sensor;
    std::int32_t code;
    const char* text;
  };
  // For sensor 3050, codes 0 and 13, outside its 1..12 range, read as "1000". On sensor 3370, code
  // 200 is 10000 and 201 is 10100, where the step grows to 100. Sensor 5050, or no sensor at all,
  // gives empty text.
  const Case cases[] = {
      {3050, 1, "250"},   {3050, 12, "4000"}, {3050, 13, "1000"},  {3050, 0, "1000"},  {3212, 10, "400"},
      {3330, 10, "500"},  {6400, 2, "100"},   {3370, 200, "10000"}, {3370, 201, "10100"}, {3370, 1, "50"},
      {36, 5, "500"},     {3327, 160, "16000"}, {5050, 10, ""},     {-1, 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DpiText(FindSensor(c.sensor), c.code), c.text) << c.sensor << " code " << c.code;
}

// One rule for a figure given between steps: the nearest code; of two equally near, the one the
// value moved toward (the lower without a value before); beyond the range, its end.
TEST(Sensors, AFigureBecomesTheNearestCodeTowardTheChange) {
  const SensorSpec& s = *FindSensor(3370);  // steps of 50 up to 10000, of 100 beyond
  struct Case {
    long long figure;
    std::optional<long long> from;
    std::int32_t code;
  };
  // On sensor 3370, 824 is nearer 800 (code 16) than 850 (code 17). The tie 825 goes to 16 with no
  // earlier value, to 17 when rising from 400 and to 16 when falling from 900. The figures 99999
  // and 0 clamp to codes 290 and 1.
  const Case cases[] = {
      {800, std::nullopt, 16}, {824, std::nullopt, 16}, {826, std::nullopt, 17}, {825, std::nullopt, 16},
      {825, 400, 17},          {825, 900, 16},          {10050, std::nullopt, 200}, {10050, 10000, 201},
      {10050, 10100, 200},     {12345, 800, 223},       {99999, 800, 290},          {0, 800, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DpiCodeForFigure(s, c.figure, c.from), c.code) << c.figure << " from " << c.from.value_or(-1);
}

// Each sensor's range gives its minimum and maximum codes and their display text. ClampDpiCode
// pulls codes outside the range back to the nearer end and, with no sensor, returns the code
// unchanged.
TEST(Sensors, RangeOfEverySensor) {
  struct Case {
    int sensor;
    int minimum, maximum;
    const char* lowest;
    const char* highest;
  };
  const Case cases[] = {
      {36, 1, 80, "100", "8000"},      {37, 1, 120, "100", "12000"},    {38, 1, 160, "100", "16000"},
      {60, 1, 240, "100", "24000"},    {3050, 1, 12, "250", "4000"},    {3104, 16, 212, "640", "8480"},
      {3212, 1, 189, "40", "7560"},    {3325, 2, 100, "200", "10000"},  {3327, 2, 124, "200", "12400"},
      {3330, 1, 144, "50", "7200"},    {3333, 2, 80, "200", "8000"},    {3335, 1, 160, "100", "16000"},
      {3370, 1, 290, "50", "19000"},   {5050, 1, 17, "125", "2750"},    {6400, 4, 248, "200", "12400"},
  };
  for (const Case& c : cases) {
    const SensorSpec* sensor = FindSensor(c.sensor);
    ASSERT_TRUE(sensor) << c.sensor;
    const DpiRange* range = &sensor->range;
    EXPECT_EQ(range->minimum, c.minimum) << c.sensor;
    EXPECT_EQ(range->maximum, c.maximum) << c.sensor;
    EXPECT_STREQ(range->lowest_text, c.lowest) << c.sensor;
    EXPECT_STREQ(range->highest_text, c.highest) << c.sensor;
    EXPECT_EQ(ClampDpiCode(sensor, c.maximum + 50), c.maximum);
    EXPECT_EQ(ClampDpiCode(sensor, -3), c.minimum);
  }
  EXPECT_EQ(ClampDpiCode(nullptr, 999), 999);
  // The top code of sensor 3370 reads 19000, which is 10000 plus 90 steps of 100.
  EXPECT_EQ(DpiText(FindSensor(3370), 290), "19000");
  EXPECT_EQ(DpiText(FindSensor(5050), 5), "");
}

// BuildDefaultProfile fills a zeroed record from the device settings. The lift-off distance comes
// from lift_off_min, and the DPI levels come from the sensor's defaults.
TEST(ProfileDefaults, NewProfileHasTheFactorySettings) {
  ProfileRecord p{};
  DeviceSettings device;
  device.sensor = FindSensor(3050);
  device.lift_off_min = 2;
  device.lift_off_max = 5;
  BuildDefaultProfile(p, device);
  EXPECT_EQ(p.pointer_speed, 6);
  EXPECT_EQ(p.double_click_speed, 5);
  EXPECT_EQ(p.reserved_120, 10);
  EXPECT_EQ(p.report_rate_index, 2);
  EXPECT_EQ(p.light_mode, 4);
  EXPECT_EQ(p.light_color, 255u);
  EXPECT_EQ(p.reserved_256, 2);
  EXPECT_EQ(p.lift_off_distance, 2);  // the lowest of the description's range
  EXPECT_EQ(p.key_response_ms, 4);
  EXPECT_EQ(p.dpi_count, 8);
  // The spare DPI list is a copy of the main one.
  EXPECT_EQ(p.dpi_value, p.dpi_value_spare);
  EXPECT_EQ(p.reserved_264, (std::array<std::uint8_t, 8>{1, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(p.dpi_color[6], StoredFromRgb(255, 128, 0));
  EXPECT_EQ(p.light_colors, p.dpi_color);

  // The 32 slots hold two sets of 16 functions that differ only in their first entry, 25 in the
  // second set. Every slot records its own index, links no macro or gun (-1), and has fire delay
  // 2.
  const std::uint8_t expected[32] = {1, 2, 3, 4, 5, 7, 8, 0, 0, 0, 0, 0, 0, 0, 11, 12,
                                     25, 2, 3, 4, 5, 7, 8, 0, 0, 0, 0, 0, 0, 0, 11, 12};
  for (std::size_t i = 0; i < 32; ++i) {
    const ButtonBinding& b = p.buttons[i];
    EXPECT_EQ(b.function, expected[i]) << "slot " << i;
    EXPECT_EQ(b.button_index, i);
    EXPECT_EQ(b.macro_index, -1);
    EXPECT_EQ(b.gun_index, -1);
    EXPECT_EQ(b.gun_color, 255u);
    EXPECT_EQ(b.fire_delay, 2);
  }
}

// Four rates; the interval in ms is 1000 / Hz, and each row is found by its index, its interval,
// its "NNNhz" name or its bare number.
TEST(ReportRates, ByIndexIntervalAndName) {
  const std::tuple<std::int32_t, const char*, int, std::uint8_t> rows[] = {
      {0, "125hz", 125, 8}, {1, "250hz", 250, 4}, {2, "500hz", 500, 2}, {3, "1000hz", 1000, 1}};
  ASSERT_EQ(ReportRateTable().size(), std::size(rows));
  for (const auto& [index, name, hz, ms] : rows) {
    const ReportRateRow& r = ReportRateOf(index);
    EXPECT_EQ(r.name, name);
    EXPECT_EQ(r.hz, hz);
    EXPECT_EQ(r.interval_ms, ms);
    EXPECT_EQ(ReportRateOfInterval(ms), &r);
    EXPECT_EQ(FindReportRate(name), &r);
    EXPECT_EQ(FindReportRate(std::to_string(hz)), &r);
  }
  // An index outside the table falls back to the default row, while an unknown interval or name
  // gives null.
  EXPECT_EQ(ReportRateOf(7).index, kDefaultReportRateIndex);
  EXPECT_EQ(ReportRateOfInterval(3), nullptr);
  EXPECT_EQ(FindReportRate("2000hz"), nullptr);
}

// The stored form holds the three color bytes in reverse order with no alpha, so 0xFF112233
// becomes 0x332211. Converting back always sets alpha to 0xFF, so an alpha of 0x80 is lost.
TEST(Colors, ControlAndStoredFormsConvert) {
  EXPECT_EQ(StoredFromArgb(0xFF112233), 0x332211u);
  EXPECT_EQ(ArgbFromStored(0x332211), 0xFF112233u);
  EXPECT_EQ(ArgbFromStored(StoredFromArgb(0x80ABCDEF)), 0xFFABCDEFu);
}

}  // namespace
}  // namespace mw
