/*
 * Turns a profile's pointer values into the desktop's scales and writes only those that changed
 * through a PointerSystem, collecting the label keys of any setting the desktop refused.
 */
#include "catalogue/pointer_settings.h"

#include <array>

namespace mw {

int SystemPointerSpeed(int level) {
  static constexpr std::array<int, 11> kSpeeds = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
  // Level 6 gives kSpeeds[5] = 10; a level outside 1..11 gives the same 10.
  return level >= 1 && level <= 11 ? kSpeeds[static_cast<std::size_t>(level - 1)] : 10;
}

// Each step takes 70 ms off 900 ms: speed 0 gives 900 ms and speed 5 gives 550 ms.
int DoubleClickTimeMs(int double_click_speed) { return 900 - 70 * double_click_speed; }

std::vector<std::string> ApplyPointerSettings(const ProfileRecord& p, const ProfileRecord& s, PointerSystem& system) {
  std::vector<std::string> refused;
  if (p.double_click_speed != s.double_click_speed) {
    if (!system.SetDoubleClickTime(DoubleClickTimeMs(p.double_click_speed))) refused.emplace_back("double_click_text");
  }
  // Acceleration and speed are written together when either changed, and the speed is still tried
  // when acceleration is refused.
  if (p.pointer_speed != s.pointer_speed || p.enhance_precision != s.enhance_precision) {
    if (!system.SetAcceleration(p.enhance_precision != 0)) refused.emplace_back("enhance_pointer_text");
    if (!system.SetSpeed(SystemPointerSpeed(p.pointer_speed))) refused.emplace_back("pointer_speed_text");
  }
  if (p.scroll_lines != s.scroll_lines || p.scroll_by_page != s.scroll_by_page) {
    // Page scrolling sends -1 in place of a line count.
    if (!system.SetWheelScrollLines(p.scroll_by_page != 0 ? -1 : p.scroll_lines)) refused.emplace_back("scroll_lines_text");
  }
  return refused;
}

}  // namespace mw
