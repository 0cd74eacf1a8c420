/*
 * Declares the constant tables of number, flag and choice settings and the lookups over them. Each
 * lookup is a linear search by mwctl name or by window control name that returns a pointer into a
 * table, or nullptr. Choice lists are built on first use and kept in function-local statics, so
 * references and pointers into them stay valid for the rest of the run. OptionControl names option
 * buttons as prefix, stored value plus one, suffix, and ChoiceOfOption reverses that by trying
 * each choice setting's prefix and suffix in table order.
 */
#include "catalogue/settings_catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "catalogue/light_effects.h"
#include "catalogue/report_rates.h"
#include "config/text.h"

namespace mw {
namespace {

// Capture-less lambdas convert to the plain function pointers get and set, which keeps the table
// constexpr. The setters store the value they are given with no range check. key-response narrows
// its value to a byte, which its range of 0 to 20 fits.
constexpr std::array kNumberSettings = {
    NumberSetting{"key-response", "key_response_text", "performance", "key_response_slider", "ms", "milliseconds_text", "the key response time, in ms", 0, 20,
                  [](const ProfileRecord& p) -> int { return p.key_response_ms; },
                  [](ProfileRecord& p, int v) { p.key_response_ms = static_cast<std::uint8_t>(v); }},
    NumberSetting{"pointer.speed", "pointer_speed_text", "performance", "mouse_move_speed_slider", "", "", "the desktop's pointer speed", 1, 11,
                  [](const ProfileRecord& p) -> int { return p.pointer_speed; },
                  [](ProfileRecord& p, int v) { p.pointer_speed = v; }},
    NumberSetting{"pointer.scroll-lines", "scroll_lines_text", "performance", "scroll_speed_slider", "", "", "lines one wheel step scrolls", 1,
                  20, [](const ProfileRecord& p) -> int { return p.scroll_lines; },
                  [](ProfileRecord& p, int v) { p.scroll_lines = v; }},
    NumberSetting{"pointer.double-click", "double_click_text", "performance", "double_click_speed_slider", "", "", "the double-click speed", 0,
                  11, [](const ProfileRecord& p) -> int { return p.double_click_speed; },
                  [](ProfileRecord& p, int v) { p.double_click_speed = v; }},
    NumberSetting{"light.brightness", "brightness_text", "lighting", "brightness_slider", "", "", "brightness of the effect", 0, 255,
                  [](const ProfileRecord& p) -> int { return p.light_brightness; },
                  [](ProfileRecord& p, int v) { p.light_brightness = v; }},
    NumberSetting{"light.speed", "light_speed_text", "lighting", "frequency_slider", "", "", "speed of the effect", 1, 5,
                  [](const ProfileRecord& p) -> int { return p.light_speed; },
                  [](ProfileRecord& p, int v) { p.light_speed = v; }},
};

// field is a member pointer, so one reader and one writer serve every flag through the profile's
// int32 (1 on, 0 off).
constexpr std::array kFlagSettings = {
    FlagSetting{"distance", "distance_switch_text", "performance", "distance_checkbox", "the distance switch",
                &ProfileRecord::distance_switch},
    FlagSetting{"pointer.precision", "enhance_pointer_text", "performance", "enhance_pointer_checkbox",
                "enhanced pointer precision", &ProfileRecord::enhance_precision},
    FlagSetting{"pointer.scroll-page", "one_page_text", "performance", "one_page_checkbox", "a wheel step scrolls a page",
                &ProfileRecord::scroll_by_page},
};

// Built once, on the first call. Each report-rate row yields its Hz figure as the word, its name
// as the other spelling and its index as the stored value, so "500" and "500hz" pick the same
// choice.
const std::vector<Choice>& RateChoices() {
  static const std::vector<Choice> choices = [] {
    std::vector<Choice> out;
    for (const ReportRateRow& r : ReportRateTable()) out.push_back({std::to_string(r.hz), std::string(r.name), r.index});
    return out;
  }();
  return choices;
}

// The effect name is the only spelling, and the stored value is the row's mode.
const std::vector<Choice>& EffectChoices() {
  static const std::vector<Choice> choices = [] {
    std::vector<Choice> out;
    for (const LightEffectRow& e : LightEffectTable()) out.push_back({std::string(e.name), {}, e.mode});
    return out;
  }();
  return choices;
}

const std::vector<Choice>& ColorModeChoices() {
  static const std::vector<Choice> choices = {{"fixed", {}, 0}, {"cycle", {}, 1}};
  return choices;
}

const std::vector<Choice>& ButtonSetChoices() {
  static const std::vector<Choice> choices = {{"office", {}, 0}, {"game", {}, 1}};
  return choices;
}

// report-rate's taken_as maps an index no rate row has to the default row's index.
// light.color-mode's maps any nonzero stored value to 1, so 5 shows as cycle. The other two
// settings take the stored value as it is.
constexpr std::array kChoiceSettings = {
    ChoiceSetting{"report-rate", "performance", "prate_", "_option", "", "Hz", "how often the mouse reports, in Hz",
                  RateChoices, &ProfileRecord::report_rate_index,
                  [](std::int32_t stored) { return ReportRateOf(stored).index; }},
    ChoiceSetting{"light.effect", "lighting", "light_mode_option_", "", "EFFECT", "", "the lighting effect", EffectChoices,
                  &ProfileRecord::light_mode},
    ChoiceSetting{"light.color-mode", "lighting", "option_color_mode_", "", "", "",
                  "one fixed colour, or the eight cycle colours", ColorModeChoices, &ProfileRecord::light_color_mode,
                  [](std::int32_t stored) -> std::int32_t { return stored == 0 ? 0 : 1; }},
    ChoiceSetting{"buttons.set", "buttons", "button_mode_option_", "", "", "", "which set of buttons the mouse uses",
                  ButtonSetChoices, &ProfileRecord::button_mode},
};

}  // namespace

std::span<const ChoiceSetting> ChoiceSettings() { return kChoiceSettings; }

// Exact match on the mwctl name, unlike FindChoice, which ignores letter case.
const ChoiceSetting* FindChoiceSetting(std::string_view name) {
  const auto it = std::find_if(kChoiceSettings.begin(), kChoiceSettings.end(), [&](const auto& s) { return s.name == name; });
  return it == kChoiceSettings.end() ? nullptr : &*it;
}

const Choice* FindChoice(const ChoiceSetting& setting, std::string_view word) {
  const auto& choices = setting.choices();
  // Returns the first choice in list order whose word or other spelling matches; an empty other
  // spelling is never compared.
  const auto it = std::find_if(choices.begin(), choices.end(), [&](const Choice& c) {
    return EqualsNoCase(c.word, word) || (!c.also.empty() && EqualsNoCase(c.also, word));
  });
  return it == choices.end() ? nullptr : &*it;
}

const Choice* ChoiceOfStored(const ChoiceSetting& setting, std::int32_t stored) {
  const auto& choices = setting.choices();
  // Compares the raw stored value without TakenAs, so a stored rate index that no row has finds
  // nothing here.
  const auto it = std::find_if(choices.begin(), choices.end(), [&](const Choice& c) { return c.stored == stored; });
  return it == choices.end() ? nullptr : &*it;
}

std::string OptionControl(const ChoiceSetting& setting, std::int32_t stored) {
  // report-rate stored 2 gives prate_3_option, and light.effect stored 0 gives
  // light_mode_option_1.
  return std::string(setting.option_prefix) + std::to_string(stored + 1) + std::string(setting.option_suffix);
}

std::optional<ChosenOption> ChoiceOfOption(std::string_view control) {
  // Settings are tried in table order. A control that fits a prefix and suffix but whose middle is
  // not wholly a number, or names no choice, moves on to the next setting instead of failing.
  for (const ChoiceSetting& s : kChoiceSettings) {
    if (!control.starts_with(s.option_prefix) || !control.ends_with(s.option_suffix)) continue;
    const std::string_view number =
        control.substr(s.option_prefix.size(), control.size() - s.option_prefix.size() - s.option_suffix.size());
    int n = 0;
    const auto [end, parsed] = std::from_chars(number.data(), number.data() + number.size(), n);
    // from_chars must consume the whole middle, so prate_3x_option is rejected, and so is an empty
    // middle.
    if (parsed != std::errc() || end != number.data() + number.size()) continue;
    // The number is one more than the stored value, undoing OptionControl: prate_3_option yields
    // stored 2 when a choice has that value.
    if (ChoiceOfStored(s, n - 1)) return ChosenOption{&s, n - 1};
  }
  return std::nullopt;
}

std::span<const NumberSetting> NumberSettings() { return kNumberSettings; }

std::span<const FlagSetting> FlagSettings() { return kFlagSettings; }

const FlagSetting* FindFlagSetting(std::string_view name) {
  const auto it = std::find_if(kFlagSettings.begin(), kFlagSettings.end(), [&](const auto& s) { return s.name == name; });
  return it == kFlagSettings.end() ? nullptr : &*it;
}

const FlagSetting* FlagSettingOfControl(std::string_view control) {
  // Matched on the window's control name, exact and case-sensitive.
  const auto it = std::find_if(kFlagSettings.begin(), kFlagSettings.end(), [&](const auto& s) { return s.control == control; });
  return it == kFlagSettings.end() ? nullptr : &*it;
}

const NumberSetting* FindNumberSetting(std::string_view name) {
  const auto it = std::find_if(kNumberSettings.begin(), kNumberSettings.end(), [&](const auto& s) { return s.name == name; });
  return it == kNumberSettings.end() ? nullptr : &*it;
}

const NumberSetting* NumberSettingOfControl(std::string_view control) {
  // Same exact match as FlagSettingOfControl, over the sliders.
  const auto it =
      std::find_if(kNumberSettings.begin(), kNumberSettings.end(), [&](const auto& s) { return s.control == control; });
  return it == kNumberSettings.end() ? nullptr : &*it;
}

}  // namespace mw
