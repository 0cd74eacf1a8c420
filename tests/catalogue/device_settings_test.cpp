/*
 * Tests how a model description's ini text becomes DeviceSettings. Case-insensitive lookup in
 * IniFile is checked first. A full file must yield every field and no problems, and each kind of
 * broken file must yield its notices, in order and with their arguments, together with the values
 * assumed in its place. Also checked are the settings used when no description exists and the
 * English rendering of notices.
 */
#include "catalogue/device_settings.h"

#include <gtest/gtest.h>

#include <functional>

namespace mw {
namespace {

TEST(IniFile, LooksUpSectionsAndKeysWithoutCase) {
  // Comment lines, CRLF endings, spaces around '=' and quotes around a value are all dropped.
  const IniFile ini = IniFile::FromText("; comment\n[Default]\r\nVID = 0a12 \r\nsensor=3370\n[button]\n1=\"01,00,f0,00,01\"\n");
  EXPECT_EQ(ini.GetString("default", "vid"), "0a12");
  EXPECT_EQ(ini.GetInt("DEFAULT", "Sensor", -1), 3370);
  EXPECT_EQ(ini.GetString("BUTTON", "1"), "01,00,f0,00,01");
  EXPECT_EQ(ini.GetString("Default", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.GetInt("Default", "Missing", -1), -1);
}

TEST(DeviceSettings, ParsesEveryKey) {
  // A "0x" prefix on PID is accepted, and "02" reads as 2.
  const DeviceSettings s = ReadDeviceSettings(IniFile::FromText(
      "[Default]\nVID=25a7\nPID=0xfa70\nDPI=3\nSensor=3335\nDistance=1\nDistance_Min=02\nDistance_Max=06\n"
      "Ver_H=1\nVer_L=12\nUpdate=0\nDistance_Value=1,2,3,4,5,6,7,200\n"
      "[BUTTON]\n1=01,00,f0,00,01\n32=0a,f0,32,02,00\n"));
  EXPECT_EQ(s.vendor_id, 0x25a7);
  EXPECT_EQ(s.product_id, 0xfa70);
  EXPECT_EQ(s.ini_dpi, 3);
  EXPECT_EQ(s.sensor_number, 3335);
  EXPECT_EQ(s.sensor, FindSensor(3335));
  EXPECT_EQ(s.lift_off_enabled, 1);
  EXPECT_EQ(s.lift_off_min, 2);
  EXPECT_EQ(s.lift_off_max, 6);
  EXPECT_EQ(s.ver_h, 1);
  EXPECT_EQ(s.ver_l, 12);
  EXPECT_FALSE(s.firmware_check_enabled);
  EXPECT_EQ(s.lift_off_codes, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 200}));
  // Button numbers in the file start at 1, while the array starts at 0, so button 32 is index 31.
  EXPECT_EQ(s.ini_button_defaults[0], (std::array<std::uint8_t, 5>{0x01, 0x00, 0xF0, 0x00, 0x01}));
  EXPECT_EQ(s.ini_button_defaults[31], (std::array<std::uint8_t, 5>{0x0A, 0xF0, 0x32, 0x02, 0x00}));
  // A button without a line sends the user's assignment.
  EXPECT_EQ(s.ini_button_defaults[5], (std::array<std::uint8_t, 5>{0, 0, 0, 0, 1}));
  EXPECT_TRUE(s.problems.empty()) << EnglishText(s.problems.front());
}

constexpr const char* kGoodDefault =
    "[Default]\nVID=1209\nPID=4d57\nSensor=3370\nDistance=1\nDistance_Min=00\nDistance_Max=07\n"
    "Distance_Value=1,2,3,4,5,6,7,8\n";
constexpr const char* kGoodButtons = "[BUTTON]\n1=00,00,00,00,01\n";

// Each broken description: the problems it is told, and what was assumed instead.
TEST(DeviceSettings, EveryProblemIsToldWithWhatWasAssumed) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Notice> problems;
    std::function<void(const DeviceSettings&)> assumed;
  };
  // The fallback for any button without a usable line: four zeros, then 1.
  const std::array<std::uint8_t, 5> send = {0, 0, 0, 0, 1};
  // The empty and junk cases give the same four notices in the same order, and both assume the id
  // 1209:4d57.
  const Case cases[] = {
      {"empty file", "",
       {{"device_no_ids_text", {"1209:4d57"}}, {"device_no_sensor_text", {}}, {"device_lift_off_codes_text", {}},
        {"device_no_buttons_text", {}}},
       [&](const DeviceSettings& s) {
         EXPECT_EQ(s.sensor, nullptr);
         EXPECT_EQ(s.lift_off_enabled, 0);
         for (const auto& b : s.ini_button_defaults) EXPECT_EQ(b, send);
       }},
      {"junk", "\x01\x02 garbage\n[[[\n=\n",
       {{"device_no_ids_text", {"1209:4d57"}}, {"device_no_sensor_text", {}}, {"device_lift_off_codes_text", {}},
        {"device_no_buttons_text", {}}},
       nullptr},
      {"good", std::string(kGoodDefault) + kGoodButtons,
       {}, nullptr},
      {"sensor 1234", "[Default]\nVID=1209\nPID=4d57\nSensor=1234\nDistance=0\n" + std::string(kGoodButtons),
       {{"device_unknown_sensor_text", {"1234"}}},
       [](const DeviceSettings& s) {
         EXPECT_EQ(s.sensor, nullptr);
         EXPECT_EQ(s.sensor_number, 1234);
       }},
      {"no [BUTTON]", kGoodDefault, {{"device_no_buttons_text", {}}},
       [&](const DeviceSettings& s) { EXPECT_EQ(s.ini_button_defaults[0], send); }},
      {"bad button line", std::string(kGoodDefault) + "[BUTTON]\n2=01,00,f0\n3=01,00,xx,00,01\n4=01,00,f0,00,100\n",
       {{"device_bad_button_text", {"2", "01,00,f0"}},
        {"device_bad_button_text", {"3", "01,00,xx,00,01"}},
        {"device_bad_button_text", {"4", "01,00,f0,00,100"}}},
       [&](const DeviceSettings& s) {
         // Indices 1, 2 and 3 are buttons 2, 3 and 4. Each rejected line leaves its button at the
         // fallback.
         for (std::size_t i : {1, 2, 3}) EXPECT_EQ(s.ini_button_defaults[i], send) << i;
       }},
      {"lift-off range", "[Default]\nVID=1\nPID=2\nSensor=3370\nDistance=1\nDistance_Min=09\nDistance_Max=03\n"
                         "Distance_Value=1,2,3,4,5,6,7,8\n" + std::string(kGoodButtons),
       {{"device_lift_off_range_text", {"9", "3", "3", "7"}}},
       [](const DeviceSettings& s) {
         // The file gives a minimum of 9 and a maximum of 3. The notice carries those two values
         // and then the assumed 3 and 7, which the fields take.
         EXPECT_EQ(s.lift_off_min, 3);
         EXPECT_EQ(s.lift_off_max, 7);
       }},
      {"lift-off codes", "[Default]\nVID=1\nPID=2\nSensor=3370\nDistance=1\nDistance_Value=1,2,3,4,5,6,7,300\n" +
                             std::string(kGoodButtons),
       {{"device_lift_off_codes_text", {}}},
       [](const DeviceSettings& s) { EXPECT_EQ(s.lift_off_enabled, 0); }},
      {"lift-off off needs no codes", "[Default]\nVID=1\nPID=2\nSensor=3370\nDistance=0\n" + std::string(kGoodButtons),
       {}, nullptr},
  };
  for (const Case& c : cases) {
    const DeviceSettings s = ReadDeviceSettings(IniFile::FromText(c.text));
    // The whole vectors are compared, so both the order and the arguments of the notices matter.
    EXPECT_EQ(s.problems, c.problems) << c.name;
    // EnglishText returns the key itself when it has no text (the last Notice test shows this), so
    // getting the key back means the text is missing.
    for (const Notice& n : s.problems) EXPECT_NE(EnglishText(n), n.key) << c.name << ": no English text";
    if (c.assumed) c.assumed(s);
  }
}

TEST(DeviceSettings, NoDescriptionAtAllIsToldAndSendsTheAssignments) {
  const DeviceSettings s = MissingDeviceSettings();
  ASSERT_EQ(s.problems.size(), 1u);
  EXPECT_EQ(s.problems[0].key, "device_missing_text");
  EXPECT_EQ(s.sensor, nullptr);
  EXPECT_EQ(s.lift_off_enabled, 0);
  // Byte 4 set to 1 is the same fallback that sends the user's assignment.
  EXPECT_EQ(s.ini_button_defaults[0][4], 1);
}

TEST(Notice, EnglishTexts) {
  EXPECT_EQ(EnglishText({"macro_cut_text", {"M", "21", "40"}}),
            "Macro \"M\" plays 21 of 40 actions on the mouse: the rest does not fit its 128-byte block.");
  EXPECT_EQ(EnglishText({"no_such_key", {}}), "no_such_key");
}

}  // namespace
}  // namespace mw
