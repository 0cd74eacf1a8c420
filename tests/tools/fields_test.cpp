// The rows of `mwctl get` and `mwctl set`: each value the window would take is taken and reads
// back the same; each one it would refuse is refused with its reason and changes nothing.
#include "core/fields.h"

#include <gtest/gtest.h>

#include <sstream>

#include "catalogue/functions.h"
#include "catalogue/profile_defaults.h"
#include "config/text.h"
#include "tests/test_support.h"

namespace mw::cli {
namespace {

// Splits the value on whitespace the way a shell hands `mwctl set` its arguments, so "fire-click
// 255 1" becomes three words and an empty or all-space string becomes no words at all.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> w;
  std::istringstream in(text);
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Each test starts from the shipped default profile. It also has a macro list (folder Games, then
// reload with 2 actions and loop count 3, then empty with 0 actions) and a gun list (folder
// Rifles, then m4 with 5 bullets). The field context is given the same lists, so names like
// Games/reload resolve to list indices.
class FieldsTest : public ::testing::Test {
 protected:
  FieldsTest() {
    BuildDefaultProfile(profile, test::ShippedSettings());
    MacroRecord folder;
    folder.is_folder = 1;
    SetText(folder.folder, u"Games");
    // Starting from the folder record carries its folder name Games over; clearing is_folder turns
    // the copy into an item inside that folder.
    MacroRecord reload = folder;
    reload.is_folder = 0;
    SetText(reload.name, u"reload");
    reload.action_count = 2;
    reload.loop_count = 3;
    // Differs from reload only in name and in having no actions, which the refusal cases rely on.
    MacroRecord empty = reload;
    SetText(empty.name, u"empty");
    empty.action_count = 0;
    // Order sets the indices: the folder entry takes 0, so reload is 1, which is the macro_index
    // the first test expects.
    macros = {folder, reload, empty};
    GunRecord gun_folder;
    gun_folder.is_folder = 1;
    SetText(gun_folder.folder, u"Rifles");
    GunRecord gun = gun_folder;
    gun.is_folder = 0;
    SetText(gun.name, u"m4");
    gun.bullet_count = 5;
    // m4 sits at index 1 behind its folder, matching the gun_index the first test expects.
    guns = {gun_folder, gun};
    context.device = test::ShippedSettings();
    context.macros = macros;
    context.guns = guns;
  }

  // The set's note or error, and what the field reads afterwards.
  std::pair<Result<std::string>, std::string> Set(const std::string& name, const std::string& value) {
    // FindField splits a name such as "dpi.2" into the field and its number n; an unknown name
    // comes back as that error, with nothing read.
    const auto ref = FindField(name);
    if (!ref) return {Error{ref.error()}, ""};
    // The read is taken whether or not the set succeeded, so a refusal can still be checked
    // against what the field holds.
    auto result = ref->field->set(profile, ref->n, Words(value), context);
    return {std::move(result), ref->field->get(profile, ref->n, context).text};
  }

  ProfileRecord profile{};
  std::vector<MacroRecord> macros;
  std::vector<GunRecord> guns;
  FieldContext context;
};

// The cases run in order on one profile, so a later case may depend on an earlier one. For
// example, dpi.current 3 is taken only because dpi.levels was set to 4 just before. The last
// report-rate case, "125Hz", reads back as "125" and leaves report_rate_index at 0.
TEST_F(FieldsTest, GoodValuesReadBackInTheirCanonicalForm) {
  struct Case {
    std::string field, value, reads;
  };
  const Case cases[] = {
      {"dpi.levels", "4", "4"},
      {"dpi.current", "3", "3"},
      {"dpi.2", "1600", "1600"},
      {"dpi.8", "19000", "19000"},
      {"dpi.1", "10100", "10100"},  // the sensor's steps grow from 10000 on
      {"dpi.3.color", "#FF8000", "#ff8000"},
      {"report-rate", "1000", "1000"},
      {"report-rate", "125Hz", "125"},
      {"lift-off", "7", "7"},
      {"distance", "on", "on"},
      {"key-response", "20", "20"},
      {"pointer.speed", "11", "11"},
      {"pointer.scroll-lines", "1", "1"},
      {"pointer.double-click", "0", "0"},
      {"pointer.precision", "yes", "on"},
      {"pointer.scroll-page", "off", "off"},
      {"light.effect", "Spectrum", "spectrum"},
      {"light.brightness", "0", "0"},
      {"light.speed", "5", "5"},
      {"light.color", "#102030", "#102030"},
      {"light.color-mode", "fixed", "fixed"},
      {"light.fixed-color", "#0a141e", "#0a141e"},
      {"light.cycle.8", "#ffffff", "#ffffff"},
      {"buttons.set", "game", "game"},
      {"button.6", "dpi_cycle", "dpi-cycle"},
      {"button.dpi-down", "VOLUME_UP", "volume-up"},
      {"button.game.right", "shortcut Ctrl+Shift+F5", "shortcut ctrl+shift+f5"},
      {"button.3", "fire-click 255 1", "fire-click 255 1"},
      {"button.4", "select_macro games/RELOAD toggle", "macro Games/reload toggle"},
      {"button.5", "Recoil-Pattern Rifles/m4 while-held #00ff00", "recoil-pattern Rifles/m4 while-held #00ff00"},
  };
  // Mixed-case names such as games/RELOAD and VOLUME_UP are matched, but they read back in the
  // list's spelling or the dash form.
  for (const Case& c : cases) {
    const auto [result, reads] = Set(c.field, c.value);
    ASSERT_TRUE(result) << c.field << " " << c.value << ": " << result.error();
    EXPECT_EQ(reads, c.reads) << c.field << " " << c.value;
  }
  // Field numbers are 1-based and array slots 0-based: dpi.2 is dpi_value[1], and it holds a code
  // rather than the 1600 that reads back.
  EXPECT_EQ(profile.dpi_value[1], 32);  // codes are stored, figures shown
  // dpi.3.color "#FF8000" is stored in dpi_color[2] with its bytes in the reverse order of the
  // #rrggbb text.
  EXPECT_EQ(profile.dpi_color[2], 0x0080FFu);
  // "#0a141e" splits into the bytes 0x0a, 0x14, 0x1e, which are 10, 20 and 30.
  EXPECT_EQ(profile.fixed_color, (std::array<std::uint8_t, 3>{10, 20, 30}));
  EXPECT_EQ(profile.report_rate_index, 0);
  // button.4 is buttons[3]; macro index 1 is reload, because the Games folder entry occupies index
  // 0.
  EXPECT_EQ(profile.buttons[3].function, kFunctionMacro);
  EXPECT_EQ(profile.buttons[3].macro_index, 1);
  // 3 is reload's loop_count from the fixture, copied into the button.
  EXPECT_EQ(profile.buttons[3].item_param, 3);  // the loop count travels with the copy
  // button.5 is buttons[4]; m4 is gun index 1 and brings its bullet_count of 5 along as
  // item_count.
  EXPECT_EQ(profile.buttons[4].gun_index, 1);
  EXPECT_EQ(profile.buttons[4].item_count, 5);
  // button.game.right lands in buttons[17], with ctrl+shift+f5 stored as a modifier value and a
  // key code.
  EXPECT_EQ(profile.buttons[17].shortcut_modifiers, 3);
  EXPECT_EQ(profile.buttons[17].shortcut_key, 62);
}

// A figure between the sensor's steps takes the step the window's field would take, and says so.
TEST_F(FieldsTest, ADpiBetweenStepsTakesTheNearestTowardTheChange) {
  // Each case first sets dpi.2 to `from`, so the direction of the change is measured from that
  // value. 10050 lies between the steps 10000 and 10100. Going up from 10000 it takes 10100; going
  // down from 10100 it takes 10000. "01600" parses as the exact step 1600, so the note is empty.
  struct Case {
    std::string from, value, reads, note;
  };
  const std::string between = "this sensor has no 10050 DPI step: ";
  const Case cases[] = {
      {"10000", "10050", "10100", between + "10100 was set, the nearest in the direction of the change"},
      {"10100", "10050", "10000", between + "10000 was set, the nearest in the direction of the change"},
      {"800", "01600", "1600", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Set("dpi.2", c.from).first);
    const auto [result, reads] = Set("dpi.2", c.value);
    ASSERT_TRUE(result) << c.value << ": " << result.error();
    // On success the result carries the note text; an empty string means nothing needed saying.
    EXPECT_EQ(*result, c.note) << c.from << " -> " << c.value;
    EXPECT_EQ(reads, c.reads) << c.from << " -> " << c.value;
  }
}

// Each refusal must leave the encoded profile byte for byte as it was, so a partial write before
// the check would show up in the final comparison.
TEST_F(FieldsTest, RefusalsSayWhyAndChangeNothing) {
  struct Case {
    std::string field, value, error;
  };
  // dpi.9 is unknown because the levels run 1..8. button.left may not become scroll while it is
  // the set's only left click (see the next test). Games/empty is refused for having no actions.
  // Error texts are compared exactly as the field produces them.
  const Case cases[] = {
      {"dpi.9", "800", "unknown field \"dpi.9\" (`mwctl help get` lists them)"},
      {"dpi.levels", "9", "dpi.levels takes 1..8; 9 is outside"},
      {"dpi.levels", "four", "dpi.levels takes a whole number, not \"four\""},
      {"dpi.current", "9", "dpi.current takes 1..8; 9 is outside (dpi.levels is 8)"},
      {"dpi.2", "19100", "dpi.2: 19100 DPI is outside what this sensor offers (50..19000)"},
      {"dpi.2", "25", "dpi.2: 25 DPI is outside what this sensor offers (50..19000)"},
      {"dpi.1.color", "red", "dpi.1.color takes a colour as #rrggbb, not \"red\""},
      {"dpi.1.color", "#12345", "dpi.1.color takes a colour as #rrggbb, not \"#12345\""},
      {"report-rate", "300", "report-rate takes 125, 250, 500 or 1000 (Hz), not \"300\""},
      {"lift-off", "8", "lift-off takes 0..7; 8 is outside"},
      {"distance", "maybe", "distance takes on or off, not \"maybe\""},
      {"key-response", "21", "key-response takes 0..20; 21 is outside"},
      {"pointer.speed", "0", "pointer.speed takes 1..11; 0 is outside"},
      {"light.effect", "disco", "light.effect takes off, steady, breathing, neon, wave, reactive, single_color, flash, "
                                "spectrum, ripple, trail or custom, not \"disco\""},
      {"light.brightness", "256", "light.brightness takes 0..255; 256 is outside"},
      {"light.color-mode", "rainbow", "light.color-mode takes fixed or cycle, not \"rainbow\""},
      {"buttons.set", "work", "buttons.set takes office or game, not \"work\""},
      {"button.left", "scroll", "one_left_click_text"},
      {"button.2", "fly", "unknown function \"fly\" (`mwctl functions` lists them)"},
      {"button.2", "dpi_up now", "button.2 dpi-up takes nothing more"},
      {"button.2", "shortcut", "button.2 shortcut takes the keys, as ctrl+shift+f5"},
      {"button.2", "shortcut ctrl+", "\"ctrl+\" names no key (for example ctrl+shift+f5)"},
      {"button.2", "fire_click 256 2", "the fire-click count takes 0..255; 256 is outside"},
      {"button.2", "fire_click 1 0", "the fire-click delay takes 1..255; 0 is outside"},
      {"button.2", "select_macro Games/none", "there is no macro Games/none (`mwctl macro list`)"},
      {"button.2", "select_macro Games/empty", "empty_macro_text"},
      {"button.2", "select_macro Games/reload always", "the repeat mode is once, while-held or toggle, not \"always\""},
      {"button.2", "select_gun Rifles/ak", "there is no recoil pattern Rifles/ak (`mwctl gun list`)"},
      {"button.2", "select_gun Rifles/m4 once blue", "the pattern colour takes a colour as #rrggbb, not \"blue\""},
  };
  // The snapshot is taken once; every case runs against the same untouched profile.
  const std::vector<std::uint8_t> before = EncodeToBytes(profile);
  for (const Case& c : cases) {
    const auto [result, reads] = Set(c.field, c.value);
    ASSERT_FALSE(result) << c.field << " " << c.value;
    EXPECT_EQ(result.error(), c.error) << c.field << " " << c.value;
  }
  EXPECT_EQ(EncodeToBytes(profile), before);
}

// Sets accumulate across the whole test, so each rule is reached from the state the earlier steps
// left.
TEST_F(FieldsTest, ButtonRulesOfTheWindow) {
  // A send_gun elsewhere in the set keeps a left click, so the left button may change.
  ASSERT_TRUE(Set("button.6", "send_gun").first);
  EXPECT_TRUE(Set("button.left", "scroll").first);
  // The game set counts its own buttons, wheel slots included.
  ASSERT_TRUE(Set("buttons.set", "game").first);
  // Gives the game set, which spans button.17 to button.32, a left click on slot 31. The loop then
  // switches off every other slot, so 31 is the only left click left and changing it is refused.
  ASSERT_TRUE(Set("button.31", "click").first);
  for (int slot = 17; slot <= 32; ++slot)
    if (slot != 31) {
      ASSERT_TRUE(Set("button." + std::to_string(slot), "button_off").first) << slot;
    }
  EXPECT_EQ(Set("button.31", "menu").first.error(), "one_left_click_text");
  // mode_switch is mirrored into the other set, and says so.
  const auto [mirrored, reads] = Set("button.4", "mode_switch");
  EXPECT_EQ(mirrored.value(), "button.20 is button-set-switch too (the other set's button)");
  EXPECT_EQ(profile.buttons[19].function, 26);
  // At most 10 macro and 3 gun buttons; a button that has one may change it.
  for (int slot = 7; slot <= 16; ++slot) ASSERT_TRUE(Set("button." + std::to_string(slot), "select_macro Games/reload").first);
  EXPECT_EQ(Set("button.17", "select_macro Games/reload").first.error(), "macro_buttons_full_text");
  EXPECT_TRUE(Set("button.7", "select_macro Games/reload toggle").first);
  // Three gun buttons reach that limit, so a fourth, button.24, is refused.
  for (int slot = 21; slot <= 23; ++slot) ASSERT_TRUE(Set("button." + std::to_string(slot), "select_gun Rifles/m4").first);
  EXPECT_EQ(Set("button.24", "select_gun Rifles/m4").first.error(), "gun_buttons_full_text");
}

// A stored value the mouse takes as another (a report rate it has no row for is its default;
// any colour mode but 0 cycles) reads as what the mouse gets.
TEST_F(FieldsTest, AChoiceReadsAsWhatTheMouseTakes) {
  // 9 has no report-rate row, so it reads as 500; any non-zero colour mode, here 5, reads as
  // cycle.
  profile.report_rate_index = 9;
  profile.light_color_mode = 5;
  EXPECT_EQ(FindField("report-rate")->field->get(profile, 0, context).text, "500");
  EXPECT_EQ(FindField("light.color-mode")->field->get(profile, 0, context).text, "cycle");
}

// Whatever a field prints must parse back to the same stored value. Any lossy text form, such as a
// DPI code that falls between steps, would change the encoded bytes.
TEST_F(FieldsTest, EveryFieldReadsWhatItWrites) {
  // get then set of every field leaves the profile as it was: the text forms round-trip.
  BuildDefaultProfile(profile, test::ShippedSettings());
  // A spread of DPI codes, so the round trip is checked on more than the default levels.
  profile.dpi_value = {1, 16, 32, 64, 200, 201, 250, 290};
  profile.lift_off_distance = 4;
  const std::vector<std::uint8_t> before = EncodeToBytes(profile);
  // FieldNames lists every field; each one's printed text is fed straight back into its own set.
  for (const std::string& name : FieldNames()) {
    const auto ref = FindField(name);
    ASSERT_TRUE(ref) << name;
    const std::string text = ref->field->get(profile, ref->n, context).text;
    const auto set = ref->field->set(profile, ref->n, Words(text), context);
    ASSERT_TRUE(set) << name << " " << text << ": " << set.error();
  }
  EXPECT_EQ(EncodeToBytes(profile), before);
}

}  // namespace
}  // namespace mw::cli
