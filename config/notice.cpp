/*
 * Gives the English text of a Notice by looking up its key in the built-in English language texts
 * and filling in its arguments with FillIn. NoticeKeys returns the fixed list of keys above.
 */
#include "config/notice.h"

#include "config/language_texts.h"
#include "config/text.h"

namespace mw {
namespace {

// The keys of the notices the program gives; their texts are the language files'.
constexpr std::string_view kNoticeKeys[] = {
    "device_missing_text",    "device_unreadable_text",     "device_no_ids_text",        "device_no_sensor_text",
    "device_unknown_sensor_text", "device_no_buttons_text", "device_bad_button_text",    "device_lift_off_range_text",
    "device_lift_off_codes_text", "import_dpi_defaults_text", "macro_cut_text",          "macro_cut_released_text",
    "dpi_not_sent_text",      "left_click_kept_text",
};

}  // namespace

std::string EnglishText(const Notice& notice) {
  const LanguageTexts& english = LanguageTexts::English();
  // An unknown key comes back unchanged, without FillIn.
  if (!english.Has(notice.key)) return notice.key;
  return FillIn(english.Text(notice.key), notice.args);
}

// The views point at string literals, so they stay valid for the whole run.
std::vector<std::string_view> NoticeKeys() { return {std::begin(kNoticeKeys), std::end(kNoticeKeys)}; }

}  // namespace mw
