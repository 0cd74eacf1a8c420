#include "catalogue/dpi_settings.h"

#include <gtest/gtest.h>

#include "tests/device/fixtures.h"
#include "tests/test_support.h"

namespace mw {
namespace {

// Fewer levels in use keep the level in use among them; a level outside them is refused.
TEST(DpiSettings, TheLevelInUseStaysAmongTheLevelsInUse) {
  ProfileRecord p = test::DefaultProfile();
  ASSERT_TRUE(SetDpiLevelCount(p, 8));
  ASSERT_TRUE(SetCurrentDpiLevel(p, 7));
  ASSERT_TRUE(SetDpiLevelCount(p, 3));
  EXPECT_EQ(p.dpi_count, 3);
  EXPECT_EQ(p.dpi_index, 2);
  EXPECT_FALSE(SetCurrentDpiLevel(p, 4));
  EXPECT_FALSE(SetDpiLevelCount(p, 0));
  EXPECT_FALSE(SetDpiLevelCount(p, 9));
  EXPECT_EQ(p.dpi_count, 3);
  EXPECT_EQ(p.dpi_index, 2);
}

// A typed figure and a slider's code reach the profile by one rule, whichever front end gives
// them; what the sensor cannot take is refused (a figure) or brought into range (a code).
TEST(DpiSettings, FiguresAndCodesKeepToTheSensor) {
  const SensorSpec* sensor = test::ShippedSettings().sensor;
  ASSERT_NE(sensor, nullptr);
  ProfileRecord p = test::DefaultProfile();
  ASSERT_TRUE(SetDpiFigure(p, sensor, 2, 10000));
  const auto between = SetDpiFigure(p, sensor, 2, 10050);
  ASSERT_TRUE(between);
  EXPECT_EQ(DpiFigureOf(sensor, p.dpi_value[1]), 10100);  // toward the change
  EXPECT_NE(between->find("no 10050 DPI step"), std::string::npos) << *between;
  const std::int32_t kept = p.dpi_value[1];
  EXPECT_FALSE(SetDpiFigure(p, sensor, 2, 19100));
  EXPECT_FALSE(SetDpiFigure(p, sensor, 9, 800));
  EXPECT_EQ(p.dpi_value[1], kept);

  SetDpiCode(p, sensor, 3, sensor->range.maximum + 40);
  EXPECT_EQ(p.dpi_value[2], sensor->range.maximum);
  SetDpiCode(p, nullptr, 3, 12345);  // no sensor row: codes as they are
  EXPECT_EQ(p.dpi_value[2], 12345);
}

TEST(DpiSettings, TheLiftOffDistanceKeepsToTheMouse) {
  DeviceSettings device = test::ShippedSettings();
  ProfileRecord p = test::DefaultProfile();
  EXPECT_TRUE(SetLiftOffDistance(p, device, 7));
  EXPECT_EQ(p.lift_off_distance, 7);
  EXPECT_FALSE(SetLiftOffDistance(p, device, 8));
  device.lift_off_enabled = 0;
  EXPECT_FALSE(SetLiftOffDistance(p, device, 3));
  EXPECT_EQ(p.lift_off_distance, 7);
}

}  // namespace
}  // namespace mw
