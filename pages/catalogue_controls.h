#pragma once
// The window's controls of the settings catalogue: each declared setting's slider takes its
// range from the declaration, shows the stored value and stores what is set on it.
#include <optional>
#include <string_view>

#include "catalogue/settings_catalogue.h"
#include "platform/ui/ui.h"

namespace mw {

// Gives every catalogue slider in `window` its declared range.
inline void ApplyCatalogueRanges(ui::Window& window) {
  for (const NumberSetting& s : NumberSettings())
    if (ui::Control* c = window.Find(s.control)) c->set_range(s.low, s.high);
}

// Shows the profile's value on every catalogue slider in `window`.
inline void ShowCatalogueValues(ui::Window& window, const ProfileRecord& p) {
  for (const NumberSetting& s : NumberSettings())
    if (ui::Control* c = window.Find(s.control)) c->set_value(s.get(p));
}

}  // namespace mw
