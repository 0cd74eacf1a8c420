#pragma once
// The settings a user gives as a number in a range, one declaration each: the name mwctl and
// the README use, the caption key of the window's label, the tab and the slider that show it,
// the unit, the range and the field of the profile it is stored in. The window's sliders take
// their range from here (a setting no layout places gets a row of its own on its tab), mwctl's
// get/set/help, its completion and its manual page their names and ranges.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"

namespace mw {

struct NumberSetting {
  std::string_view name;         // "key-response"
  std::string_view caption_key;  // the window's label: "key_response_text"
  std::string_view page;         // the tab: "performance" or "lighting"
  std::string_view control;      // the window's slider
  std::string_view unit;         // "ms"; empty for a plain count
  std::string_view unit_key;     // the unit in the window's languages, "%1 ms"; empty for a plain count
  std::string_view help;         // one line for mwctl's help
  int low = 0, high = 0;
  int (*get)(const ProfileRecord&) = nullptr;
  void (*set)(ProfileRecord&, int) = nullptr;
};

std::span<const NumberSetting> NumberSettings();
const NumberSetting* FindNumberSetting(std::string_view name);
const NumberSetting* NumberSettingOfControl(std::string_view control);

// The settings a user turns on or off, one declaration each, the same way: mwctl takes on|off,
// the window a check box (made on its tab when no layout places it).
struct FlagSetting {
  std::string_view name;         // "pointer.precision"
  std::string_view caption_key;  // the check box's text: "enhance_pointer_text"
  std::string_view page;         // the tab: "performance" or "lighting"
  std::string_view control;      // the window's check box
  std::string_view help;         // one line for mwctl's help
  std::int32_t ProfileRecord::*field = nullptr;  // 1 on, 0 off
};

std::span<const FlagSetting> FlagSettings();
const FlagSetting* FindFlagSetting(std::string_view name);
const FlagSetting* FlagSettingOfControl(std::string_view control);

// The settings a user picks from a few choices, one declaration each: mwctl takes a choice's
// word, the window has an option button for each, named prefix + (stored value + 1) + suffix.
struct Choice {
  std::string word;     // what mwctl takes and prints: "1000", "wave", "game"
  std::string also;     // another spelling it takes ("1000hz"); empty for none
  std::int32_t stored;  // the field's value
};

struct ChoiceSetting {
  std::string_view name;           // "report-rate"
  std::string_view page;           // the tab: "performance", "lighting" or "buttons"
  std::string_view option_prefix;  // "prate_"
  std::string_view option_suffix;  // "_option"
  std::string_view value;          // mwctl's help for the value ("EFFECT"); empty: the words
  std::string_view unit;           // "Hz"; empty for none
  std::string_view help;           // one line for mwctl's help
  const std::vector<Choice>& (*choices)();
  std::int32_t ProfileRecord::*field = nullptr;
  // What the mouse takes a stored value as (a report rate it has no row for is the default
  // rate); null: the value as it is. What is shown of a stored value is what the mouse gets.
  std::int32_t (*taken_as)(std::int32_t stored) = nullptr;
  std::int32_t TakenAs(std::int32_t stored) const { return taken_as ? taken_as(stored) : stored; }
};

std::span<const ChoiceSetting> ChoiceSettings();
const ChoiceSetting* FindChoiceSetting(std::string_view name);
// The choice a word names (letter case ignored), or nullptr.
const Choice* FindChoice(const ChoiceSetting& setting, std::string_view word);
// The choice of a stored value, or nullptr when none has it.
const Choice* ChoiceOfStored(const ChoiceSetting& setting, std::int32_t stored);
// The window's option button of a stored value.
std::string OptionControl(const ChoiceSetting& setting, std::int32_t stored);
// The setting and the stored value an option button stands for, when it stands for one.
struct ChosenOption {
  const ChoiceSetting* setting;
  std::int32_t stored;
};
std::optional<ChosenOption> ChoiceOfOption(std::string_view control);

}  // namespace mw
