/*
 * Drives the performance tab's page controller against the in-memory main window and store. Each
 * test builds the page for one sensor, then feeds it control notifications through OnNotify or
 * device selections through SelectDpiLevel and SelectReportRate. It checks both the profile record
 * and the controls the page redraws. Tests that change the fixture's settings do so before Build,
 * and they call ShowProfile again after editing the profile directly.
 */
#include "pages/performance/performance_page.h"

#include <gtest/gtest.h>

#include "config/colors.h"
#include "device/protocol.h"
#include "tests/device/fixtures.h"
#include "tests/pages/page_fixture.h"

namespace mw {
namespace {

class PerformanceTest : public ::testing::Test, public test::PageFixture {
 protected:
  // Init runs against the window before ShowProfile fills its controls from the current profile.
  // Calling Build again replaces the page, which lets a loop rebuild after each profile edit.
  void Build(int sensor) {
    settings.sensor = FindSensor(sensor);
    page = std::make_unique<CPerformancePage>(shell, *core, settings);
    page->Init(*window);
    page->ShowProfile();
  }
  ui::MemoryControl& C(const std::string& name) { return window->At(name); }

  // Shipped settings. Build overwrites only the sensor, so other fields a test sets beforehand
  // reach the page.
  DeviceSettings settings = test::ShippedSettings();
  std::unique_ptr<CPerformancePage> page;
};

TEST_F(PerformanceTest, SensorRangeAndDpiTexts) {
  Build(3370);
  EXPECT_EQ(C("dpi_range_label").text(), "50 – 19000");
  EXPECT_EQ(C("mouse_dpi4_slider").maximum(), 290);
  EXPECT_EQ(C("mouse_dpi_entry_8").minimum(), 50);
  EXPECT_EQ(C("mouse_dpi_entry_8").maximum(), 19000);
  struct Case {
    int code;
    const char* text;
  };
  // The cases imply 50 per code up to 200 and 100 per code above it: 201 gives 10000 + 100 =
  // 10100, and 290 gives 10000 + 90 × 100 = 19000. A drag move on a level slider stores the code
  // at once.
  for (const Case& c : {Case{290, "19000"}, Case{200, "10000"}, Case{201, "10100"}}) {
    page->OnNotify({"movevaluechanged", "mouse_dpi2_slider", c.code});
    EXPECT_EQ(std::to_string(C("mouse_dpi_entry_2").value()), c.text);
    EXPECT_EQ(profile().dpi_value[1], c.code);
  }
}

TEST_F(PerformanceTest, SensorsWithoutTextsOrRanges) {
  // Sensor 5050 has no figures, so the slider runs over codes 1 to 17 and the field shows the code
  // itself, while the label still gives the figure range.
  Build(5050);
  EXPECT_EQ(C("dpi_range_label").text(), "125 – 2750");
  EXPECT_EQ(C("mouse_dpi3_slider").minimum(), 1);
  EXPECT_EQ(C("mouse_dpi3_slider").maximum(), 17);
  page->OnNotify({"valuechanged", "mouse_dpi3_slider", 9});
  EXPECT_EQ(C("mouse_dpi_entry_3").value(), 9);  // no figures: the field holds the code
  EXPECT_EQ(profile().dpi_value[2], 9);
  page->OnNotify({"valuechanged", "mouse_dpi_entry_3", 12});
  EXPECT_EQ(profile().dpi_value[2], 12);
  EXPECT_EQ(C("mouse_dpi3_slider").value(), 12);
}

TEST_F(PerformanceTest, CodesOutsideTheRangeNeverEnterTheProfile) {
  Build(3335);
  // 400 lies past sensor 3335's top code, so the stored code is 160, which the field shows as
  // 16000.
  page->OnNotify({"valuechanged", "mouse_dpi1_slider", 400});
  EXPECT_EQ(profile().dpi_value[0], 160);
  EXPECT_EQ(C("mouse_dpi_entry_1").value(), 16000);
}

// The typed field: a figure becomes the nearest code, ties go the way the value moved, and the
// slider and the field both show what was taken.
TEST_F(PerformanceTest, TypedDpiTakesTheNearestCode) {
  Build(3370);
  struct Case {
    int typed;
    std::int32_t code;
    int shown;
  };
  // The cases share one page and run in order, so a tie depends on the case before it. The first
  // 10050 follows 10000 (code 200), moves up and takes 201. The second follows 10100 and takes
  // 200. 824 is 24 from 800 and 26 from 850, so it takes 16; 99999 and 0 clamp to codes 290 and 1.
  for (const Case& c : {Case{800, 16, 800}, Case{824, 16, 800}, Case{826, 17, 850}, Case{10000, 200, 10000},
                        Case{10050, 201, 10100}, Case{10050, 200, 10000}, Case{12345, 223, 12300},
                        Case{99999, 290, 19000}, Case{0, 1, 50}}) {
    // %1 is the typed figure and %2 the figure taken.
    shell.texts["dpi_fit_text"] = "%1 became %2";
    page->OnNotify({"valuechanged", "mouse_dpi_entry_4", c.typed});
    EXPECT_EQ(profile().dpi_value[3], c.code) << c.typed;
    EXPECT_EQ(C("mouse_dpi4_slider").value(), c.code) << c.typed;
    EXPECT_EQ(C("mouse_dpi_entry_4").value(), c.shown) << c.typed;
    // A figure changed to fit says so beside the levels; one taken as typed shows no note.
    EXPECT_EQ(C("dpi_fit_label").visible(), c.typed != c.shown) << c.typed;
    if (c.typed != c.shown) {
      EXPECT_EQ(C("dpi_fit_label").text(), std::to_string(c.typed) + " became " + std::to_string(c.shown));
    }
  }
}

TEST_F(PerformanceTest, DpiCountKeepsTheCurrentLevelInUse) {
  Build(3370);
  profile().dpi_index = 5;
  profile().dpi_value[6] = 77;
  page->ShowProfile();
  // Level index 5 lies past three levels, so it moves to the last one, index 2, and that level's
  // button is checked.
  page->OnNotify({"itemselect", "max_dpi_combo", 2});  // three levels
  EXPECT_EQ(profile().dpi_count, 3);
  EXPECT_EQ(profile().dpi_index, 2);
  EXPECT_TRUE(C("mouse_dpi_btn_3").checked());
  EXPECT_TRUE(C("dpi_setting_ver_3").visible());
  EXPECT_FALSE(C("dpi_setting_ver_4").visible());
  page->OnNotify({"itemselect", "max_dpi_combo", 7});
  EXPECT_TRUE(C("dpi_setting_ver_8").visible());
  EXPECT_EQ(profile().dpi_value[6], 77);  // hidden levels kept their codes
  page->OnNotify({"itemselect", "max_dpi_combo", 2});  // equal to the current level + 1: kept
  EXPECT_EQ(profile().dpi_index, 2);

  // A count of zero selects no combo item and hides even the first level.
  profile().dpi_count = 0;
  page->ShowProfile();
  EXPECT_EQ(C("max_dpi_combo").selected(), -1);
  EXPECT_FALSE(C("dpi_setting_ver_1").visible());
}

TEST_F(PerformanceTest, OtherControlsWriteTheirFields) {
  Build(3370);
  page->OnNotify({"selectchanged", "prate_4_option", 1});
  page->OnNotify({"selectchanged", "mouse_dpi_btn_7", 1});
  page->OnNotify({"movevaluechanged", "mouse_move_speed_slider", 9});  // stored only when the drag ends
  // Still the profile's earlier speed, since only valuechanged stores it.
  EXPECT_EQ(profile().pointer_speed, 6);
  page->OnNotify({"valuechanged", "mouse_move_speed_slider", 9});
  page->OnNotify({"valuechanged", "scroll_speed_slider", 7});
  page->OnNotify({"valuechanged", "double_click_speed_slider", 2});
  page->OnNotify({"valuechanged", "lift_of_distance_slider", 3});
  page->OnNotify({"selectchanged", "enhance_pointer_checkbox", 1});
  page->OnNotify({"selectchanged", "distance_checkbox", 1});
  page->OnNotify({"movevaluechanged", "key_response_slider", 300});
  const ProfileRecord& p = profile();
  // Options and buttons are numbered from 1 and the fields from 0, so prate_4_option gives 3 and
  // mouse_dpi_btn_7 gives 6.
  EXPECT_EQ(p.report_rate_index, 3);
  EXPECT_EQ(p.dpi_index, 6);
  EXPECT_EQ(p.pointer_speed, 9);
  EXPECT_EQ(p.scroll_lines, 7);
  EXPECT_EQ(p.double_click_speed, 2);
  EXPECT_EQ(p.lift_off_distance, 3);
  EXPECT_EQ(p.enhance_precision, 1);
  EXPECT_EQ(p.distance_switch, 1);
  EXPECT_TRUE(C("distance_slider_ver").visible());
  EXPECT_EQ(p.key_response_ms, 44);  // the low byte of 300
  // The label uses the fixture's milliseconds_text, "%1 ms".
  EXPECT_EQ(C("label_key_respsonse").text(), "44 ms");
}

TEST_F(PerformanceTest, LiftOffGroupFollowsDataIni) {
  // These are set before Build: a disabled group is hidden, yet its slider still takes the 2–5
  // range.
  settings.lift_off_enabled = 0;
  settings.lift_off_min = 2;
  settings.lift_off_max = 5;
  Build(3370);
  EXPECT_FALSE(C("lift_of_distance_ver").visible());
  EXPECT_EQ(C("lift_of_distance_slider").minimum(), 2);
  EXPECT_EQ(C("lift_of_distance_slider").maximum(), 5);
}

TEST_F(PerformanceTest, LiftOffSliderShowsTheEntryTheMouseGets) {
  settings.lift_off_min = 2;
  settings.lift_off_max = 5;
  // Each pass edits the stored profile and rebuilds the page. The shown entry is the stored one
  // clamped to 2–5, so 16 gives 5 and 0 gives 2.
  for (const auto& [stored, shown] : {std::pair{16, 5}, {0, 2}, {4, 4}}) {
    store.EditCurrentProfile([&](ProfileRecord& p) { p.lift_off_distance = stored; });
    Build(3370);
    EXPECT_EQ(C("lift_of_distance_slider").value(), shown) << stored;
    const FeatureReport* lift = nullptr;
    const TransferPlan plan = BuildFullApplyPlan(profile(), settings);
    // The last feature step starting with 0x04 must carry, at byte 1, the settings' code for the
    // shown entry, so the slider and the mouse agree.
    for (const TransferStep& step : plan)
      if (step.kind == TransferStep::Kind::kSetFeature && step.feature[0] == 0x04) lift = &step.feature;
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ((*lift)[1], settings.lift_off_codes[static_cast<std::size_t>(shown)]) << stored;
  }
}

TEST_F(PerformanceTest, LevelColourThroughThePicker) {
  Build(3370);
  // The queued driver plays the colour dialog that the click below opens: it checks the start
  // colour, picks red, reports the change and presses OK.
  shell.dialog_drivers.push_back([](ui::MemoryWindow& w, const test::Send& send) {
    EXPECT_EQ(w.At("r_edit").text(), "0");  // level 2 starts green
    EXPECT_EQ(w.At("g_edit").text(), "255");
    w.At("color_Pallet").set_color(0xFFFF0000);
    send({"colorchanged", "color_Pallet", 0});
    send({"click", "ok_btn", 0});
  });
  page->OnNotify({"click", "mouse_dpi_color2", 0});
  // The picked 0xFFFF0000 is stored with red in the low byte, while the swatch keeps the picker's
  // form.
  EXPECT_EQ(profile().dpi_color[1], 0x0000FFu);  // bytes FF 00 00 00
  EXPECT_EQ(C("mouse_dpi_color2").color(), 0xFFFF0000u);
  EXPECT_TRUE(shell.owner_dimmed_during_dialog);

  page->OnNotify({"click", "mouse_dpi_color3", 0});  // cancelled: unchanged
  EXPECT_EQ(profile().dpi_color[2], StoredFromRgb(0, 0, 255));
}

TEST_F(PerformanceTest, DeviceEventsSelectTheirOptions) {
  Build(3370);
  // Device selections are zero-based like the profile fields, so level 4 checks the fifth button
  // and rate 1 checks the second option.
  page->SelectDpiLevel(4);
  page->SelectReportRate(1);
  EXPECT_TRUE(C("mouse_dpi_btn_5").checked());
  EXPECT_TRUE(C("prate_2_option").checked());
  EXPECT_EQ(profile().dpi_index, 4);
  EXPECT_EQ(profile().report_rate_index, 1);
}

}  // namespace
}  // namespace mw
