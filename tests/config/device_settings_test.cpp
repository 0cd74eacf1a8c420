/*
 * Checks that IniFile finds sections and keys in any letter case and trims their values. It also
 * checks that ReadDeviceSettings turns an IniFile into DeviceSettings, whether the IniFile was
 * loaded from a path or built from text. Each field keeps its default when the file is missing or
 * its value does not parse.
 */
#include "config/device_settings.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

TEST(IniFile, LooksUpSectionsAndKeysWithoutCase) {
  // The text mixes CRLF and LF line ends and includes a comment line, spaces around '=' and a
  // quoted value. The expectations show that the spaces, the carriage returns and the quotes are
  // all gone from the values.
  const IniFile ini = IniFile::FromText("; comment\n[Default]\r\nVID = 0a12 \r\nsensor=3370\n[button]\n1=\"01,00,f0,00,01\"\n");
  EXPECT_EQ(ini.GetString("default", "vid"), "0a12");
  EXPECT_EQ(ini.GetInt("DEFAULT", "Sensor", -1), 3370);
  EXPECT_EQ(ini.GetString("BUTTON", "1"), "01,00,f0,00,01");
  EXPECT_EQ(ini.GetString("Default", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.GetInt("Default", "Missing", -1), -1);
}

TEST(DeviceSettings, MissingFileGivesTheDefaults) {
  // Loading a path that does not exist still yields an IniFile that ReadDeviceSettings can read,
  // and it finds no keys in it.
  const DeviceSettings s = ReadDeviceSettings(IniFile::Load("/nonexistent/Data.ini"));
  EXPECT_EQ(s.vendor_id, kBuiltInVendorId);
  EXPECT_EQ(s.product_id, kBuiltInProductId);
  EXPECT_EQ(s.sensor_model, -1);
  EXPECT_EQ(s.lift_off_enabled, -1);
  EXPECT_EQ(s.ver_h, -1);
  EXPECT_TRUE(s.firmware_check_enabled);
  EXPECT_EQ(s.lift_off_codes, (std::array<std::uint8_t, 8>{}));
  EXPECT_EQ(s.ini_button_defaults[0], (std::array<std::uint8_t, 5>{}));
}

TEST(DeviceSettings, ParsesEveryKey) {
  // VID is hex without a prefix and PID carries 0x. Distance_Min 02 and Distance_Max 1f come out
  // as 2 and 0x1f, and Update=0 turns the firmware check off.
  const DeviceSettings s = ReadDeviceSettings(IniFile::FromText(
      "[Default]\nVID=25a7\nPID=0xfa70\nDPI=3\nSensor=3335\nDistance=1\nDistance_Min=02\nDistance_Max=1f\n"
      "Ver_H=1\nVer_L=12\nUpdate=0\nDistance_Value=1,2,3,4,5,6,7,300\n"
      "[BUTTON]\n1=01,00,f0,00,01\n32=0a,f0,32,02,00\n"));
  EXPECT_EQ(s.vendor_id, 0x25a7);
  EXPECT_EQ(s.product_id, 0xfa70);
  EXPECT_EQ(s.ini_dpi, 3);
  EXPECT_EQ(s.sensor_model, 3335);
  EXPECT_EQ(s.lift_off_enabled, 1);
  EXPECT_EQ(s.lift_off_min, 2);
  EXPECT_EQ(s.lift_off_max, 0x1f);
  EXPECT_EQ(s.ver_h, 1);
  EXPECT_EQ(s.ver_l, 12);
  EXPECT_FALSE(s.firmware_check_enabled);
  // 300 does not fit in a byte, so only its low byte is kept: 300 & 0xFF = 44.
  EXPECT_EQ(s.lift_off_codes, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 300 & 0xFF}));
  EXPECT_EQ(s.ini_button_defaults[0], (std::array<std::uint8_t, 5>{0x01, 0x00, 0xF0, 0x00, 0x01}));
  // Button keys count from 1, so key 32 lands at index 31.
  EXPECT_EQ(s.ini_button_defaults[31], (std::array<std::uint8_t, 5>{0x0A, 0xF0, 0x32, 0x02, 0x00}));
}

TEST(DeviceSettings, ValuesThatDoNotParseKeepTheirDefaults) {
  // Each value here is bad in its own way: a VID that is not hex, a Sensor that is not a number,
  // an empty Ver_H, three codes where eight are needed, a button with three bytes, and a button
  // with a byte that is not hex.
  const DeviceSettings s = ReadDeviceSettings(IniFile::FromText(
      "[Default]\nVID=zz\nSensor=abc\nVer_H=\nDistance_Value=1,2,3\n[BUTTON]\n2=01,00,f0\n3=01,00,xx,00,01\n"));
  EXPECT_EQ(s.vendor_id, kBuiltInVendorId);
  EXPECT_EQ(s.sensor_model, -1);
  EXPECT_EQ(s.ver_h, -1);
  EXPECT_EQ(s.lift_off_codes, (std::array<std::uint8_t, 8>{}));
  EXPECT_EQ(s.ini_button_defaults[1], (std::array<std::uint8_t, 5>{}));
  EXPECT_EQ(s.ini_button_defaults[2], (std::array<std::uint8_t, 5>{}));
}

}  // namespace
}  // namespace mw
