#include "config/notice.h"

#include "config/text.h"

namespace mw {
namespace {

struct EnglishRow {
  std::string_view key;
  std::string_view text;
};

// The same texts as the English language file.
constexpr EnglishRow kEnglish[] = {
    {"device_missing_text",
     "No mouse description was found (no Data.ini beside the program and no model file); id %1 is assumed, "
     "DPI levels are not sent and every button sends its assignment."},
    {"device_unreadable_text",
     "The mouse description cannot be read (%1); id %2 is assumed, DPI levels are not sent and every button "
     "sends its assignment."},
    {"device_no_ids_text", "It names no VID and PID; id %1 is assumed."},
    {"device_no_sensor_text", "It names no sensor; DPI levels show as codes and are not sent to the mouse."},
    {"device_unknown_sensor_text",
     "It names sensor %1, which this program does not know; DPI levels show as codes and are not sent to the mouse."},
    {"device_no_buttons_text", "It has no [BUTTON] section; every button sends its assignment."},
    {"device_bad_button_text",
     "Its line for button %1 is not five hexadecimal bytes (\"%2\"); that button sends its assignment."},
    {"device_lift_off_range_text", "Its lift-off range %1..%2 is not within 0..7; %3..%4 is used."},
    {"device_lift_off_codes_text",
     "Its lift-off values (Distance_Value) are not eight numbers 0..255; the lift-off distance is not sent."},
    {"import_dpi_defaults_text", "The profile has no DPI levels (all codes are 0); the default levels %1 are used."},
    {"macro_cut_text", "Macro \"%1\" plays %2 of %3 actions on the mouse: the rest does not fit its 128-byte block."},
    {"macro_cut_released_text",
     "Macro \"%1\" plays %2 of %3 actions on the mouse, ending with the release of what it holds: the rest does "
     "not fit its 128-byte block."},
    {"dpi_not_sent_text", "The DPI levels were not sent: the mouse description names no sensor this program knows."},
    {"left_click_kept_text",
     "Button set %1 would have had no left click on the mouse; the left click assigned here is sent instead of the "
     "mouse description's fixed button."},
};

}  // namespace

std::string EnglishText(const Notice& notice) {
  for (const EnglishRow& row : kEnglish)
    if (row.key == notice.key) return FillIn(row.text, notice.args);
  return notice.key;
}

std::vector<std::string_view> NoticeKeys() {
  std::vector<std::string_view> keys;
  for (const EnglishRow& row : kEnglish) keys.push_back(row.key);
  return keys;
}

}  // namespace mw
