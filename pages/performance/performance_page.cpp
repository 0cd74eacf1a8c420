/*
 * The performance tab's controller turns notifications from named controls into edits of the
 * current profile through AppCore, and redraws its controls from one snapshot of that profile.
 * Controls of a DPI level are found by names built from the level number, and IndexOf turns a
 * sender's name back into that number. Sliders carry the sensor's raw codes, while the typed
 * fields show the figure each code stands for. A typed figure is clamped and stored, then the
 * stored code is read back, so both controls show what the profile really holds. ShowProfile,
 * OnNotify and the Select methods return early until Init has stored the window.
 */
#include "pages/performance/performance_page.h"

#include <string>

#include "config/colors.h"
#include "catalogue/dpi_settings.h"
#include "catalogue/report_rates.h"
#include "catalogue/sensors.h"
#include "config/notice.h"
#include "config/text.h"
#include "pages/catalogue_controls.h"
#include "pages/lighting/select_color_wnd.h"

namespace mw {
namespace {

constexpr int kLevels = static_cast<int>(kDpiLevels);

// Builds a control name, e.g. N("mouse_dpi", 3, "_slider") gives "mouse_dpi3_slider".
std::string N(const char* prefix, int n, const char* suffix = "") { return prefix + std::to_string(n) + suffix; }

// The number N of a control named prefix + N + suffix, or 0.
int IndexOf(const std::string& name, const std::string& prefix, const std::string& suffix = "") {
  // A name lacking the prefix or the suffix, or with nothing between them, is no match; 0 is never
  // a valid level, so callers test level >= 1.
  if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() <= prefix.size() + suffix.size()) return 0;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Only one or two decimal digits pass, so stoi never meets a sign, a space or an overflow, e.g.
  // "mouse_dpi12_slider" with prefix "mouse_dpi" and suffix "_slider" gives 12.
  if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(digits);
}

// What a level's typed field shows for a code.
int FigureOf(const SensorSpec* sensor, std::int32_t code) { return static_cast<int>(DpiFigureOf(sensor, code)); }

}  // namespace

void CPerformancePage::Init(ui::Window& window) {
  window_ = &window;
  BuildUnplacedSettings(window, "performance");
  ApplyCatalogueRanges(window);
  ApplySensorRange();
  // The lift-off group shows only when the device settings enable it, and its slider takes the
  // device's own limits.
  if (auto* group = Find("lift_of_distance_ver")) group->set_visible(settings_.lift_off_enabled != 0);
  if (auto* slider = Find("lift_of_distance_slider")) slider->set_range(settings_.lift_off_min, settings_.lift_off_max);
}

// Each level's slider takes the code range, and its typed field takes the figures of the lowest
// and highest codes.
void CPerformancePage::ApplySensorRange() {
  const SensorSpec* sensor = settings_.sensor;
  if (!sensor) return;  // the layout's own values stay
  const DpiRange& range = sensor->range;
  if (auto* label = Find("dpi_range_label")) label->set_text(std::string(range.lowest_text) + " – " + range.highest_text);
  for (int level = 1; level <= kLevels; ++level) {
    if (auto* slider = Find(N("mouse_dpi", level, "_slider"))) slider->set_range(range.minimum, range.maximum);
    if (auto* entry = Find(N("mouse_dpi_entry_", level)))
      entry->set_range(FigureOf(sensor, range.minimum), FigureOf(sensor, range.maximum));
  }
}

void CPerformancePage::ShowLevelCode(int level, std::int32_t code) {
  if (auto* slider = Find(N("mouse_dpi", level, "_slider"))) slider->set_value(code);
  if (auto* entry = Find(N("mouse_dpi_entry_", level))) entry->set_value(FigureOf(settings_.sensor, code));
}

void CPerformancePage::TypeLevelFigure(int level, int figure) {
  // The field holds no figure beyond the sensor's range: one typed past it takes the end.
  Edit([sensor = settings_.sensor, level, figure](ProfileRecord& p) {
    (void)SetDpiFigure(p, sensor, level, ClampDpiFigure(sensor, figure));
  });
  // The code is read back from the store, not worked out here, so the controls show what
  // SetDpiFigure actually kept.
  const std::int32_t taken = store_.SnapshotCurrentProfile().dpi_value[static_cast<std::size_t>(level - 1)];
  ShowLevelCode(level, taken);  // what was taken
  // A figure the sensor has no step for is not changed silently: the note says what it became.
  const int shown = FigureOf(settings_.sensor, taken);
  // With no sensor there is no note. For example, if 1234 is typed and the stored code shows as
  // 1200, the text is filled with "1234" and "1200".
  ShowFitNote(settings_.sensor && shown != figure
                  ? FillIn(shell_.Text("dpi_fit_text"), {std::to_string(figure), std::to_string(shown)})
                  : std::string());
}

void CPerformancePage::ShowFitNote(const std::string& text) {
  if (auto* note = Find("dpi_fit_label")) {
    note->set_text(text);
    // An empty text hides the note as well as clearing it.
    note->set_visible(!text.empty());
  }
}

void CPerformancePage::ShowDpiRows(int count) {
  // Rows 1 to 8 are tested whatever kLevels is; a count of 3 shows rows 1 to 3 and hides the rest.
  for (int row = 1; row <= 8; ++row)
    if (auto* c = Find(N("dpi_setting_ver_", row))) c->set_visible(row <= count);
}

void CPerformancePage::ShowProfile() {
  if (!window_) return;
  const ProfileRecord p = store_.SnapshotCurrentProfile();
  // The combo is zero-based, so a profile with 4 levels selects item 3.
  if (auto* combo = Find("max_dpi_combo")) combo->select(p.dpi_count - 1);
  ShowDpiRows(p.dpi_count);
  ShowFitNote({});
  // dpi_index is zero-based and the buttons are numbered from 1.
  if (auto* level = Find(N("mouse_dpi_btn_", p.dpi_index + 1))) level->set_checked(true);
  for (int level = 1; level <= kLevels; ++level) {
    ShowLevelCode(level, p.dpi_value[static_cast<std::size_t>(level - 1)]);
    if (auto* color = Find(N("mouse_dpi_color", level)))
      color->set_color(ArgbFromStored(p.dpi_color[static_cast<std::size_t>(level - 1)]));
  }
  ShowCatalogueValues(*window_, shell_, p);
  // The entry the apply sends, so a stored value outside the range shows as what the mouse gets.
  if (auto* s = Find("lift_of_distance_slider")) s->set_value(LiftOffEntry(settings_, p.lift_off_distance));
  if (auto* c = Find("distance_slider_ver")) c->set_visible(p.distance_switch != 0);
  if (auto* l = Find("label_key_respsonse")) l->set_text(FillIn(shell_.Text("milliseconds_text"), {std::to_string(p.key_response_ms)}));
}

void CPerformancePage::SelectDpiLevel(int index) {
  // The index is zero-based; the button is checked first, then the profile records it as the
  // current level.
  if (!window_ || index < 0 || index > 7) return;
  if (auto* level = Find(N("mouse_dpi_btn_", index + 1))) level->set_checked(true);
  Edit([=](ProfileRecord& p) { p.dpi_index = index; });
}

void CPerformancePage::SelectReportRate(int index) {
  const ChoiceSetting& rate = *FindChoiceSetting("report-rate");
  // ChoiceOfStored rejects an index that the report-rate choice has no option for, and then
  // nothing is stored.
  if (!window_ || !ChoiceOfStored(rate, index)) return;
  if (auto* option = Find(OptionControl(rate, index))) option->set_checked(true);
  // The choice names its profile field by member pointer, so the same lambda serves any choice
  // setting.
  Edit([field = rate.field, index](ProfileRecord& p) { p.*field = index; });
}

void CPerformancePage::SetLevelCode(int level, std::int32_t code) {
  // A slider cannot leave the sensor's range, but nothing out of it enters the profile either.
  Edit([sensor = settings_.sensor, level, code](ProfileRecord& p) { SetDpiCode(p, sensor, level, code); });
  // The field shows the figure of the clamped code, matching what SetDpiCode keeps.
  if (auto* entry = Find(N("mouse_dpi_entry_", level))) entry->set_value(FigureOf(settings_.sensor, ClampDpiCode(settings_.sensor, code)));
}

void CPerformancePage::PickLevelColor(int level) {
  // The stored colour is converted to ARGB for the picker, and the choice is converted back before
  // it is stored.
  const std::uint32_t current = ArgbFromStored(store_.SnapshotCurrentProfile().dpi_color[static_cast<std::size_t>(level - 1)]);
  const auto chosen = PickColor(shell_, window_, current);
  // A cancelled picker leaves both the button and the profile untouched.
  if (!chosen) return;
  if (auto* button = Find(N("mouse_dpi_color", level))) button->set_color(*chosen);
  Edit([=](ProfileRecord& p) { p.dpi_color[static_cast<std::size_t>(level - 1)] = StoredFromArgb(*chosen); });
}

void CPerformancePage::ChangeDpiCount(int item) {
  // item is the combo's zero-based index; the level count stored is item + 1.
  if (item < 0 || item > 7) return;
  Edit([item](ProfileRecord& p) { (void)SetDpiLevelCount(p, item + 1); });
  // The checked button follows the dpi_index stored after the count changed, not the one from
  // before.
  const int current = store_.SnapshotCurrentProfile().dpi_index;
  if (auto* level = Find(N("mouse_dpi_btn_", current + 1))) level->set_checked(true);
  ShowDpiRows(item + 1);
}

bool CPerformancePage::OnNotify(const ui::Notification& n) {
  if (!window_) return false;
  const std::string& s = n.sender;
  const int value = static_cast<int>(n.value);
  if (n.type == "click") {
    // The comma expressions run the handler and then report the notification as handled.
    if (const int level = IndexOf(s, "mouse_dpi_color"); level >= 1 && level <= kLevels) return PickLevelColor(level), true;
    return false;
  }
  if (n.type == "selectchanged") {
    // Catalogue choices are tried before the level buttons, so a control that is both counts as a
    // choice.
    if (const auto chosen = PageChoice("performance", n)) {
      Edit([field = chosen->setting->field, stored = chosen->stored](ProfileRecord& p) { p.*field = stored; });
      return true;
    }
    if (const int level = IndexOf(s, "mouse_dpi_btn_"); level >= 1 && level <= kLevels) {
      Edit([level](ProfileRecord& p) { (void)SetCurrentDpiLevel(p, level); });
      return true;
    }
    // Check boxes report their state the same way ("checkclick" on other toolkits).
  }
  // A selectchanged that matched neither a choice nor a level button falls through to the flag
  // settings.
  if (n.type == "selectchanged" || n.type == "checkclick") {
    const bool on = n.value != 0;
    const FlagSetting* flag = FlagSettingOfControl(s);
    if (!flag) return false;
    Edit([field = flag->field, on](ProfileRecord& p) { p.*field = on ? 1 : 0; });
    // The lift-off distance matters only with the distance switch on.
    if (s == "distance_checkbox")
      if (auto* c = Find("distance_slider_ver")) c->set_visible(on);
    return true;
  }
  if (n.type == "itemselect" && s == "max_dpi_combo") return ChangeDpiCount(value), true;
  if (n.type == "valuechanged" || n.type == "movevaluechanged") {
    // A level slider sends a code and a level field sends a figure, so the two take different
    // paths.
    if (const int level = IndexOf(s, "mouse_dpi", "_slider"); level >= 1 && level <= kLevels) return SetLevelCode(level, value), true;
    if (const int level = IndexOf(s, "mouse_dpi_entry_"); level >= 1 && level <= kLevels) return TypeLevelFigure(level, value), true;
    if (s == "key_response_slider") {
      // Only the low byte is kept, e.g. 300 becomes 44; the value is stored and shown on every
      // move, not just when the drag ends.
      const int ms = value & 0xFF;  // the byte the mouse takes
      const NumberSetting& setting = *FindNumberSetting("key-response");
      Edit([set = setting.set, ms](ProfileRecord& p) { set(p, ms); });
      if (auto* l = Find("label_key_respsonse")) l->set_text(FillIn(shell_.Text("milliseconds_text"), {std::to_string(ms)}));
      ShowCatalogueValue(*window_, shell_, setting, ms);
      return true;
    }
    if (n.type == "movevaluechanged") return false;  // the other sliders store when the drag ends
    if (const NumberSetting* c = NumberSettingOfControl(s)) {
      ShowCatalogueValue(*window_, shell_, *c, value);
      // Other number settings are shown and stored only when the value is final.
      return Edit([set = c->set, value](ProfileRecord& p) { set(p, value); }), true;
    }
    if (s == "lift_of_distance_slider")
      return Edit([device = settings_, value](ProfileRecord& p) { (void)SetLiftOffDistance(p, device, value); }), true;
  }
  return false;
}

}  // namespace mw
