#pragma once
// The window's controls of the settings catalogue: each declared setting's slider takes its
// range from the declaration, shows the stored value and stores what is set on it. A setting
// that no layout places gets a row of its own (caption, slider, value) in its tab's
// "<tab>_more_settings" container, so a declaration alone puts it in the window.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/settings_catalogue.h"
#include "config/result.h"
#include "config/text.h"
#include "platform/ui/ui.h"

namespace mw {

// The widths of the caption and the value beside a slider on each tab, as its layout's own
// rows have them, so a row made for a setting lines up with them.
struct RowWidths {
  int caption = 120, value = 48;
};
inline RowWidths RowWidthsOf(std::string_view page) { return page == "lighting" ? RowWidths{90, 40} : RowWidths{}; }

// The row of a setting no layout places, in the skin's layout format.
inline std::string CatalogueRowLayout(const NumberSetting& s) {
  const std::string c(s.control);
  const RowWidths widths = RowWidthsOf(s.page);
  const auto at_least = [](int width) {
    return "<property name=\"minimumSize\"><size><width>" + std::to_string(width) + "</width><height>18</height></size></property>";
  };
  const auto size = [&](int width) {
    return at_least(width) + "<property name=\"maximumSize\"><size><width>" + std::to_string(width) +
           "</width><height>18</height></size></property>";
  };
  std::string margins;
  for (const char* side : {"leftMargin", "topMargin", "rightMargin", "bottomMargin"})
    margins += std::string("<property name=\"") + side + "\"><number>0</number></property>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ui version=\"4.0\"><widget class=\"QWidget\" name=\"" + c +
         "_row\"><layout class=\"QHBoxLayout\" name=\"" + c + "_layout\"><property name=\"spacing\"><number>6</number></property>" +
         margins + "<item><widget class=\"QLabel\" name=\"" + c + "_label\"><property name=\"textKey\" stdset=\"0\"><string>" +
         std::string(s.caption_key) + "</string></property>" + size(widths.caption) +
         "</widget></item><item><widget class=\"QSlider\" name=\"" + c +
         "\"><property name=\"orientation\"><enum>Qt::Horizontal</enum></property>"
         "<property name=\"cursor\"><cursorShape>PointingHandCursor</cursorShape></property></widget></item>"
         "<item><widget class=\"QLabel\" name=\"" + c + "_value\"><property name=\"role\" stdset=\"0\"><string>sliderValue</string>"
         "</property><property name=\"alignment\"><set>Qt::AlignRight|Qt::AlignVCenter</set></property>" + at_least(widths.value) +
         "</widget></item></layout></widget></ui>";
}

// The check box of a flag no layout places.
inline std::string CatalogueFlagLayout(const FlagSetting& s) {
  const std::string c(s.control);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ui version=\"4.0\"><widget class=\"QWidget\" name=\"" + c +
         "_row\"><layout class=\"QHBoxLayout\" name=\"" + c + "_layout\"><property name=\"leftMargin\"><number>0</number></property>"
         "<property name=\"topMargin\"><number>0</number></property><property name=\"rightMargin\"><number>0</number></property>"
         "<property name=\"bottomMargin\"><number>0</number></property><item><widget class=\"QCheckBox\" name=\"" + c +
         "\"><property name=\"textKey\" stdset=\"0\"><string>" + std::string(s.caption_key) +
         "</string></property><property name=\"cursor\"><cursorShape>PointingHandCursor</cursorShape></property>"
         "</widget></item></layout></widget></ui>";
}

// Builds a row for each setting of `page` that `window` has no slider or check box for. A skin without the
// container cannot show such a setting: said on stderr, the rest of the tab works.
inline void BuildUnplacedSettings(ui::Window& window, std::string_view page) {
  const std::string container = std::string(page) + "_more_settings";
  bool any = false;
  const auto build = [&](std::string_view name, const std::string& layout) {
    if (Status built = window.BuildTextInto(container, layout); !built)
      std::fprintf(stderr, "mousewright: the setting %s cannot be shown: %s\n", std::string(name).c_str(), built.error().c_str());
    else
      any = true;
  };
  for (const NumberSetting& s : NumberSettings())
    if (s.page == page && !window.Find(s.control)) build(s.name, CatalogueRowLayout(s));
  for (const FlagSetting& s : FlagSettings())
    if (s.page == page && !window.Find(s.control)) build(s.name, CatalogueFlagLayout(s));
  // Empty, it would still take a gap of its layout's spacing.
  if (ui::Control* holder = window.Find(container)) holder->set_visible(any);
}

// Gives every catalogue slider in `window` its declared range.
inline void ApplyCatalogueRanges(ui::Window& window) {
  for (const NumberSetting& s : NumberSettings())
    if (ui::Control* c = window.Find(s.control)) c->set_range(s.low, s.high);
}

// Shows `value` beside the slider of a row the window made for `s`.
inline void ShowCatalogueValue(ui::Window& window, ui::Shell& shell, const NumberSetting& s, int value) {
  ui::Control* label = window.Find(std::string(s.control) + "_value");
  if (!label) return;
  const std::string number = std::to_string(value);
  label->set_text(s.unit_key.empty() ? number : FillIn(shell.Text(s.unit_key), {number}));
}

// Shows the profile's value on every catalogue slider and check box in `window`.
inline void ShowCatalogueValues(ui::Window& window, ui::Shell& shell, const ProfileRecord& p) {
  for (const NumberSetting& s : NumberSettings()) {
    if (ui::Control* c = window.Find(s.control)) c->set_value(s.get(p));
    ShowCatalogueValue(window, shell, s, s.get(p));
  }
  for (const FlagSetting& s : FlagSettings())
    if (ui::Control* c = window.Find(s.control)) c->set_checked(p.*s.field != 0);
  for (const ChoiceSetting& s : ChoiceSettings())
    if (ui::Control* c = window.Find(OptionControl(s, s.TakenAs(p.*s.field)))) c->set_checked(true);
}

// The choice an option button of `page` stands for, when `n` picks it: options store on a click
// or when reported selected, whichever the toolkit sends.
inline std::optional<ChosenOption> PageChoice(std::string_view page, const ui::Notification& n) {
  if (n.type != "click" && !(n.type == "selectchanged" && n.value != 0)) return std::nullopt;
  const auto chosen = ChoiceOfOption(n.sender);
  if (!chosen || chosen->setting->page != page) return std::nullopt;
  return chosen;
}

}  // namespace mw
