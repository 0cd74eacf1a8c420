/*
 * Turns the [Default] and [BUTTON] sections of a loaded IniFile into a DeviceSettings. An absent
 * key leaves each field at its struct default, and hex ids, button bytes and lift-off codes also
 * keep their defaults when their text does not parse. Plain integers go through IniFile::GetInt
 * with -1 as the fallback. The local helpers below handle hex, decimal and comma-separated lists,
 * and each answers nullopt on failure so the caller can skip the assignment.
 */
#include "config/device_settings.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mw {
namespace {

constexpr std::string_view kDefault = "Default";

// Only spaces and tabs are stripped here.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Hexadecimal of at most max_digits digits (an optional 0x prefix allowed), as "%0Nx" reads it.
std::optional<unsigned> ParseHex(std::string_view text, std::size_t max_digits) {
  text = Trim(text);
  // The prefix is dropped only when something follows it, so a bare "0x" is read as the 0 before
  // the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  // Characters past max_digits are ignored, as a scanf width would ignore them: "12345" with 4
  // digits gives 0x1234. from_chars also stops at the first non-hex character, so "1Fz" gives
  // 0x1F.
  text = text.substr(0, max_digits);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

std::optional<int> ParseDecimal(std::string_view text) {
  text = Trim(text);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Fails only when no digit is read at all. A leading '+' counts as failure here, and "12px"
  // gives 12.
  if (ec != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

// Splits on commas; nullopt unless there are exactly `count` fields that all parse.
template <class T, class Parse>
std::optional<std::vector<T>> ParseList(std::string_view text, std::size_t count, Parse&& parse) {
  std::vector<T> out;
  // Reading stops once count fields are taken, so extra fields after them are ignored. Fewer
  // fields end the loop early and fail the check below, as "01,02" does with count 5.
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

}  // namespace

DeviceSettings ReadDeviceSettings(const IniFile& ini) {
  DeviceSettings s;
  if (auto v = ini.Find(kDefault, "VID")) {
    if (auto id = ParseHex(*v, 4)) s.vendor_id = static_cast<std::uint16_t>(*id);
  }
  if (auto v = ini.Find(kDefault, "PID")) {
    if (auto id = ParseHex(*v, 4)) s.product_id = static_cast<std::uint16_t>(*id);
  }
  s.ini_dpi = ini.GetInt(kDefault, "DPI", -1);
  s.sensor_model = ini.GetInt(kDefault, "Sensor", -1);
  s.lift_off_enabled = ini.GetInt(kDefault, "Distance", -1);
  if (auto v = ini.Find(kDefault, "Distance_Min")) s.lift_off_min = static_cast<int>(ParseHex(*v, 2).value_or(0));
  if (auto v = ini.Find(kDefault, "Distance_Max")) s.lift_off_max = static_cast<int>(ParseHex(*v, 2).value_or(0));
  // BUTTON keys "1" to "32" fill slots 0 to 31. A missing key, or a line without five hex bytes,
  // leaves that slot all zero.
  for (int i = 1; i <= 32; ++i) {
    const auto v = ini.Find("BUTTON", std::to_string(i));
    if (!v) continue;
    if (auto bytes = ParseList<unsigned>(*v, 5, [](std::string_view t) { return ParseHex(t, 2); })) {
      for (std::size_t b = 0; b < 5; ++b) s.ini_button_defaults[i - 1][b] = static_cast<std::uint8_t>((*bytes)[b]);
    }
  }
  s.ver_h = ini.GetInt(kDefault, "Ver_H", -1);
  s.ver_l = ini.GetInt(kDefault, "Ver_L", -1);
  // Only an explicit 0 turns the check off. An absent or non-numeric value yields -1, which counts
  // as enabled.
  s.firmware_check_enabled = ini.GetInt(kDefault, "Update", -1) != 0;
  if (auto v = ini.Find(kDefault, "Distance_Value")) {
    if (auto codes = ParseList<int>(*v, 8, ParseDecimal)) {
      // The cast keeps the low eight bits, so 300 is stored as 44.
      for (std::size_t i = 0; i < 8; ++i) s.lift_off_codes[i] = static_cast<std::uint8_t>((*codes)[i]);
    }
  }
  return s;
}

}  // namespace mw
