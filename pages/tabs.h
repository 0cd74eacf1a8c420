#pragma once
// The window's tabs: the nav button that shows each, where it sits in the two page stacks,
// and the empty container its own layout file is built into the first time it is shown.
#include <array>
#include <string_view>

namespace mw {

struct Tab {
  std::string_view button;    // in the nav bar
  int config_page;            // page of the "config_tab" stack
  int main_page;              // page of the "main_tab" stack inside it; -1 where it has none
  std::string_view container;
  std::string_view layout;    // relative to the skin folder
};

inline constexpr std::array<Tab, 5> kTabs{{
    {"key_btn", 0, 0, "button_tab", "pages/buttons.xml"},
    {"performance_btn", 0, 1, "performance_tab", "pages/performance.xml"},
    {"light_btn", 0, 2, "light_tab", "pages/lighting.xml"},
    {"macro_btn", 1, -1, "macro_tab", "pages/macros.xml"},
    {"gun_btn", 2, -1, "gun_tab", "pages/guns.xml"},
}};

inline constexpr const Tab& kButtonsTab = kTabs[0];
inline constexpr const Tab& kPerformanceTab = kTabs[1];
inline constexpr const Tab& kLightingTab = kTabs[2];
inline constexpr const Tab& kMacrosTab = kTabs[3];
inline constexpr const Tab& kGunsTab = kTabs[4];
// The tab the window opens on (its button is the checked one in the layout).
inline constexpr const Tab& kFirstTab = kButtonsTab;

}  // namespace mw
