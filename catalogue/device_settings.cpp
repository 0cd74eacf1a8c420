/*
 * Turns a device description, read as an IniFile, into DeviceSettings. Ids, DPI, sensor, lift-off
 * and firmware keys come from [Default], and per-button bytes come from BUTTON. Each value goes
 * through the small parsers below, and a key that is absent or fails keeps the struct's default
 * and adds a Notice. The fallbacks for a missing or unreadable file and the lift-off range helpers
 * work on the same struct.
 */
#include "catalogue/device_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mw {
namespace {

constexpr std::string_view kDefault = "Default";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Hexadecimal of at most max_digits digits (an optional 0x prefix allowed), as "%0Nx" reads it.
std::optional<unsigned> ParseHex(std::string_view text, std::size_t max_digits) {
  text = Trim(text);
  // The prefix is removed only when text follows it, so a bare "0x" reads as 0. After that, digits
  // past max_digits are dropped rather than refused: "12345" with 4 gives 0x1234.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  text = text.substr(0, max_digits);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // Text after the last hex digit is ignored, so "12zz" gives 0x12; only text that does not start
  // with a hex digit fails.
  if (ec != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

std::optional<int> ParseDecimal(std::string_view text) {
  text = Trim(text);
  int value = 0;
  // A leading minus is accepted and a plus is not; text after the digits is ignored, and a value
  // outside int fails.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

// Splits on commas; nullopt unless there are exactly `count` fields that all parse.
template <class T, class Parse>
std::optional<std::vector<T>> ParseList(std::string_view text, std::size_t count, Parse&& parse) {
  std::vector<T> out;
  // Stops after `count` fields, so text after the count-th comma is not read; fewer fields end the
  // loop early and fail the size check.
  while (out.size() < count) {
    const auto comma = text.find(',');
    auto value = parse(text.substr(0, comma));
    if (!value) return std::nullopt;
    out.push_back(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

std::string IdText(std::uint16_t vendor, std::uint16_t product) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
  return text;
}

constexpr std::array<std::uint8_t, 5> kSendAssignment = {0, 0, 0, 0, 1};

void ReadButtons(const IniFile& ini, DeviceSettings& s) {
  // Every button starts as sending the user's assignment, and a missing or failing line keeps
  // that.
  s.ini_button_defaults.fill(kSendAssignment);
  bool any_line = false;
  for (int i = 1; i <= 32; ++i) {
    const auto v = ini.Find("BUTTON", std::to_string(i));
    if (!v) continue;
    // Set even for a line that then fails, so the no-buttons notice means BUTTON has no key 1..32
    // at all.
    any_line = true;
    const auto bytes = ParseList<unsigned>(*v, 5, [](std::string_view t) -> std::optional<unsigned> {
      t = Trim(t);
      if (t.starts_with("0x") || t.starts_with("0X")) t.remove_prefix(2);
      return t.size() <= 2 ? ParseHex(t, 2) : std::nullopt;  // "100" is not a byte
    });
    if (!bytes) {
      s.problems.push_back({"device_bad_button_text", {std::to_string(i), *v}});
      continue;
    }
    for (std::size_t b = 0; b < 5; ++b) s.ini_button_defaults[i - 1][b] = static_cast<std::uint8_t>((*bytes)[b]);
  }
  if (!any_line) s.problems.push_back({"device_no_buttons_text", {}});
}

void ReadLiftOff(const IniFile& ini, DeviceSettings& s) {
  s.lift_off_enabled = ini.GetInt(kDefault, "Distance", -1);
  int low = 0, high = 7;
  if (auto v = ini.Find(kDefault, "Distance_Min")) low = static_cast<int>(ParseHex(*v, 2).value_or(0));
  if (auto v = ini.Find(kDefault, "Distance_Max")) high = static_cast<int>(ParseHex(*v, 2).value_or(7));
  // Swapped bounds are reordered and then held to 0..7. Min 9 and Max 2 give 2..7 with a notice,
  // and so does a plain swap such as 5 and 3.
  s.lift_off_min = std::clamp(std::min(low, high), 0, 7);
  s.lift_off_max = std::clamp(std::max(low, high), 0, 7);
  if (s.lift_off_min != low || s.lift_off_max != high)
    s.problems.push_back({"device_lift_off_range_text", {std::to_string(low), std::to_string(high),
                                                         std::to_string(s.lift_off_min), std::to_string(s.lift_off_max)}});
  const auto text = ini.Find(kDefault, "Distance_Value");
  const auto codes = text ? ParseList<int>(*text, 8, ParseDecimal) : std::nullopt;
  const bool valid = codes && std::all_of(codes->begin(), codes->end(), [](int c) { return c >= 0 && c <= 255; });
  if (valid) {
    for (std::size_t i = 0; i < 8; ++i) s.lift_off_codes[i] = static_cast<std::uint8_t>((*codes)[i]);
  } else if (s.lift_off_enabled != 0) {
    s.lift_off_enabled = 0;  // sending entry 0 of nothing would set a distance nobody chose
    s.problems.push_back({"device_lift_off_codes_text", {}});
  }
}

}  // namespace

DeviceSettings ReadDeviceSettings(const IniFile& ini) {
  DeviceSettings s;
  const auto vid = ini.Find(kDefault, "VID");
  const auto pid = ini.Find(kDefault, "PID");
  const auto vendor = vid ? ParseHex(*vid, 4) : std::nullopt;
  const auto product = pid ? ParseHex(*pid, 4) : std::nullopt;
  // Both ids must parse; if either fails, neither is taken, the built-in pair stays, and the
  // notice names it.
  if (vendor && product) {
    s.vendor_id = static_cast<std::uint16_t>(*vendor);
    s.product_id = static_cast<std::uint16_t>(*product);
  } else {
    s.problems.push_back({"device_no_ids_text", {IdText(s.vendor_id, s.product_id)}});
  }
  s.ini_dpi = ini.GetInt(kDefault, "DPI", -1);
  s.sensor_number = ini.GetInt(kDefault, "Sensor", -1);
  s.sensor = FindSensor(s.sensor_number);
  // An absent Sensor key and a number FindSensor does not know give different notices; the second
  // quotes the text as written.
  if (!ini.Find(kDefault, "Sensor"))
    s.problems.push_back({"device_no_sensor_text", {}});
  else if (!s.sensor)
    s.problems.push_back({"device_unknown_sensor_text", {ini.GetString(kDefault, "Sensor")}});
  ReadLiftOff(ini, s);
  ReadButtons(ini, s);
  s.ver_h = ini.GetInt(kDefault, "Ver_H", -1);
  s.ver_l = ini.GetInt(kDefault, "Ver_L", -1);
  // The check stays on unless Update is present and 0.
  s.firmware_check_enabled = ini.GetInt(kDefault, "Update", -1) != 0;
  return s;
}

DeviceSettings MissingDeviceSettings() {
  DeviceSettings s;
  s.lift_off_enabled = 0;
  s.ini_button_defaults.fill(kSendAssignment);
  s.firmware_check_enabled = false;
  s.problems.push_back({"device_missing_text", {IdText(s.vendor_id, s.product_id)}});
  return s;
}

DeviceSettings UnreadableDeviceSettings(const std::string& why) {
  DeviceSettings s = MissingDeviceSettings();
  // Replaces the list, so only this notice remains and not the missing one.
  s.problems = {{"device_unreadable_text", {why, IdText(s.vendor_id, s.product_id)}}};
  return s;
}

int LiftOffEntry(const DeviceSettings& settings, std::int32_t lift_off_distance) {
  // Held to the slider range, then to 0..7, so the result always indexes lift_off_codes: with
  // 2..5, a stored 7 gives 5 and -3 gives 2.
  return std::clamp(std::clamp(lift_off_distance, settings.lift_off_min, settings.lift_off_max), 0, 7);
}

std::int32_t DefaultLiftOffDistance(const DeviceSettings& settings) { return settings.lift_off_min; }

}  // namespace mw
