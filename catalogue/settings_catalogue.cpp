#include "catalogue/settings_catalogue.h"

#include <algorithm>
#include <array>

namespace mw {
namespace {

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

constexpr std::array kFlagSettings = {
    FlagSetting{"distance", "distance_switch_text", "performance", "distance_checkbox", "the distance switch",
                &ProfileRecord::distance_switch},
    FlagSetting{"pointer.precision", "enhance_pointer_text", "performance", "enhance_pointer_checkbox",
                "enhanced pointer precision", &ProfileRecord::enhance_precision},
    FlagSetting{"pointer.scroll-page", "one_page_text", "performance", "one_page_checkbox", "a wheel step scrolls a page",
                &ProfileRecord::scroll_by_page},
};

}  // namespace

std::span<const NumberSetting> NumberSettings() { return kNumberSettings; }

std::span<const FlagSetting> FlagSettings() { return kFlagSettings; }

const FlagSetting* FindFlagSetting(std::string_view name) {
  const auto it = std::find_if(kFlagSettings.begin(), kFlagSettings.end(), [&](const auto& s) { return s.name == name; });
  return it == kFlagSettings.end() ? nullptr : &*it;
}

const FlagSetting* FlagSettingOfControl(std::string_view control) {
  const auto it = std::find_if(kFlagSettings.begin(), kFlagSettings.end(), [&](const auto& s) { return s.control == control; });
  return it == kFlagSettings.end() ? nullptr : &*it;
}

const NumberSetting* FindNumberSetting(std::string_view name) {
  const auto it = std::find_if(kNumberSettings.begin(), kNumberSettings.end(), [&](const auto& s) { return s.name == name; });
  return it == kNumberSettings.end() ? nullptr : &*it;
}

const NumberSetting* NumberSettingOfControl(std::string_view control) {
  const auto it =
      std::find_if(kNumberSettings.begin(), kNumberSettings.end(), [&](const auto& s) { return s.control == control; });
  return it == kNumberSettings.end() ? nullptr : &*it;
}

}  // namespace mw
