/*
 * Checks the lighting page and its colour picker dialog against the light effect table. The tests
 * cover which setting groups each effect shows, how slider, typed and palette colour changes reach
 * the current profile, and how the fixed and cycle colour buttons open the picker through dialog
 * drivers queued on the fake shell. LightTest builds the page on the page fixture and shows the
 * current profile first; the table and picker tests need no page.
 */
#include "pages/lighting/light_page.h"

#include <gtest/gtest.h>

#include "config/colors.h"
#include "catalogue/light_effects.h"
#include "pages/lighting/select_color_wnd.h"
#include "tests/pages/page_fixture.h"

namespace mw {
namespace {

class LightTest : public ::testing::Test, public test::PageFixture {
 protected:
  // ShowProfile fills the controls from the current profile before any notification is sent.
  LightTest() : page(shell, *core) {
    page.Init(*window);
    page.ShowProfile();
  }
  ui::MemoryControl& C(const std::string& name) { return window->At(name); }
  CLightPage page;
};

TEST(LightEffects, TheControlsOfEveryEffect) {
  // brightness, speed, effect colour, colour mode
  const std::array<bool, 4> expected[12] = {
      {false, false, false, false}, {true, true, false, true},  {true, true, false, false}, {true, true, false, false},
      {true, true, false, false},   {true, true, false, true},  {true, false, true, false}, {true, true, false, true},
      {true, true, true, true},     {true, true, true, true},   {true, true, true, true},   {true, true, true, true},
  };
  ASSERT_EQ(LightEffectTable().size(), 12u);
  for (const LightEffectRow& e : LightEffectTable()) {
    EXPECT_EQ((std::array<bool, 4>{e.brightness, e.speed, e.color, e.color_mode}), expected[e.mode]) << e.name;
    // Both lookups must return the table's own entry, so pointers are compared.
    EXPECT_EQ(FindLightEffect(e.name), &e);
    EXPECT_EQ(FindLightEffect(e.mode), &e);
  }
  EXPECT_EQ(FindLightEffect(12), nullptr);
  EXPECT_EQ(FindLightEffect("disco"), nullptr);
}

// Each effect's option shows exactly the groups of the settings its row uses.
TEST_F(LightTest, EveryEffectOptionShowsItsControls) {
  for (const LightEffectRow& e : LightEffectTable()) {
    // Option controls are numbered from 1, so mode m is light_mode_option_(m+1).
    page.OnNotify({"selectchanged", "light_mode_option_" + std::to_string(e.mode + 1), 1});
    EXPECT_EQ(profile().light_mode, e.mode);
    EXPECT_EQ(C("brightness_ver").visible(), e.brightness) << e.name;
    EXPECT_EQ(C("breathing_ver").visible(), e.speed) << e.name;
    EXPECT_EQ(C("color_setting").visible(), e.color) << e.name;
    EXPECT_EQ(C("color_ver").visible(), e.color_mode) << e.name;
    EXPECT_EQ(C("label_parameter").visible(), e.mode != 0) << e.name;
  }
  // An option beyond the table stores nothing.
  page.OnNotify({"selectchanged", "light_mode_option_13", 1});
  // Still 11, the last mode set by the loop.
  EXPECT_EQ(profile().light_mode, 11);
}

TEST_F(LightTest, ModeOptionsStoreAndShowTheirGroups) {
  page.OnNotify({"selectchanged", "light_mode_option_7", 1});
  EXPECT_EQ(profile().light_mode, 6);
  EXPECT_FALSE(C("breathing_ver").visible());
  EXPECT_FALSE(C("color_ver").visible());
  EXPECT_TRUE(C("color_setting").visible());
  page.OnNotify({"selectchanged", "light_mode_option_1", 1});
  EXPECT_FALSE(C("brightness_ver").visible());
  EXPECT_FALSE(C("label_parameter").visible());
  EXPECT_FALSE(C("params").visible());  // no empty settings box under the effects
  page.OnNotify({"valuechanged", "brightness_slider", 128});
  page.OnNotify({"valuechanged", "frequency_slider", 2});
  EXPECT_EQ(profile().light_brightness, 128);
  EXPECT_EQ(profile().light_speed, 2);
}

TEST_F(LightTest, TypedComponentsAreClampedAndWrittenBack) {
  struct Case {
    const char* field;
    const char* typed;
    const char* shown;
    std::uint32_t stored;
  };
  // Each case starts from the colour left by the one before, beginning at the stored red. Green
  // 300 clamps to 255, giving yellow; red -4 clamps to 0, giving green. "12a" keeps its text while
  // 12 is taken, and an empty field counts as 0.
  const Case cases[] = {
      {"g_edit", "300", "255", StoredFromRgb(255, 255, 0)},
      {"r_edit", "-4", "0", StoredFromRgb(0, 255, 0)},
      {"b_edit", "12a", "12a", StoredFromRgb(0, 255, 12)},
      {"b_edit", "", "", StoredFromRgb(0, 255, 0)},
  };
  for (const Case& c : cases) {
    C(c.field).set_text(c.typed);
    page.OnNotify({"textchanged", c.field, 0});
    EXPECT_EQ(C(c.field).text(), c.shown) << c.typed;
    EXPECT_EQ(profile().light_color, c.stored) << c.typed;
    EXPECT_EQ(C("current_color_control").color(), ArgbFromStored(c.stored));
  }
}

TEST_F(LightTest, PaletteDragPreviewsAndReleaseStores) {
  // Dragging only previews: the fields follow the palette while the profile keeps its stored red
  // until the button-up notification.
  C("select_color_Pallet").set_color(0xFF00FF00);
  page.OnNotify({"colorchanged", "select_color_Pallet", 0});
  EXPECT_EQ(C("g_edit").text(), "255");
  EXPECT_EQ(profile().light_color, 255u);  // still the stored red
  page.OnNotify({"colorchangedbuttonup", "select_color_Pallet", 0});
  EXPECT_EQ(profile().light_color, StoredFromRgb(0, 255, 0));
}

TEST_F(LightTest, FixedAndCycleColoursThroughThePicker) {
  shell.dialog_drivers.push_back([](ui::MemoryWindow& w, const test::Send& send) {
    w.At("r_edit").set_text("10"), send({"textchanged", "r_edit", 0});
    w.At("g_edit").set_text("20"), send({"textchanged", "g_edit", 0});
    w.At("b_edit").set_text("30"), send({"textchanged", "b_edit", 0});
    send({"click", "ok_btn", 0});
  });
  page.OnNotify({"click", "btn_fix_color", 0});
  EXPECT_EQ(profile().fixed_color, (std::array<std::uint8_t, 3>{10, 20, 30}));
  // The button shows the chosen colour as opaque ARGB, with 10, 20 and 30 as 0x0A, 0x14 and 0x1E.
  EXPECT_EQ(C("btn_fix_color").color(), 0xFF0A141Eu);

  shell.dialog_drivers.push_back([](ui::MemoryWindow& w, const test::Send& send) {
    w.At("color_Pallet").set_color(0xFF123456);
    send({"colorchanged", "color_Pallet", 0});
    send({"click", "ok_btn", 0});
  });
  page.OnNotify({"click", "btn_cycle_color_4", 0});
  // Button suffixes count from 1, so btn_cycle_color_4 sets light_colors[3].
  EXPECT_EQ(profile().light_colors[3], StoredFromRgb(0x12, 0x34, 0x56));

  page.OnNotify({"click", "option_color_mode_1", 0});
  EXPECT_EQ(profile().light_color_mode, 0);
  EXPECT_EQ(profile().light_colors[3], StoredFromRgb(0x12, 0x34, 0x56));  // kept
}

// Blue typed as 300 clamps to 255, turning the starting red into magenta in both the picker's
// colour and its palette. OK returns 1 and the exit button 0.
TEST(ColorPicker, TypedAndPaletteChoices) {
  ui::MemoryWindow w;
  for (const char* n : {"ok_btn", "cancel_btn", "exit_btn", "current_color_control", "r_edit", "g_edit", "b_edit", "color_Pallet"})
    w.Add(n);
  CSelectColorWnd picker(0xFFFF0000);
  picker.Init(w);
  EXPECT_EQ(w.At("r_edit").text(), "255");
  EXPECT_EQ(w.At("g_edit").text(), "0");
  w.At("b_edit").set_text("300");
  picker.OnNotify({"textchanged", "b_edit", 0});
  EXPECT_EQ(w.At("b_edit").text(), "255");
  EXPECT_EQ(picker.color(), 0xFFFF00FFu);  // magenta
  EXPECT_EQ(w.At("color_Pallet").color(), 0xFFFF00FFu);
  EXPECT_EQ(picker.OnNotify({"click", "ok_btn", 0}), 1);
  EXPECT_EQ(picker.OnNotify({"click", "exit_btn", 0}), 0);
}

}  // namespace
}  // namespace mw
