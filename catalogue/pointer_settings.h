#pragma once
// The desktop's own pointer settings that a profile carries: pointer speed, acceleration,
// wheel scroll lines (or a page) and double-click time. Only values that changed since the
// last application are written.
#include <string>
#include <vector>

#include "config/records.h"

namespace mw {

// What the desktop offers; each call returns false when the desktop has no such setting or
// refused it.
class PointerSystem {
 public:
  virtual ~PointerSystem() = default;
  virtual bool SetDoubleClickTime(int ms) = 0;
  virtual bool SetAcceleration(bool enhanced) = 0;
  virtual bool SetSpeed(int system_speed) = 0;    // 1..20
  virtual bool SetWheelScrollLines(int lines) = 0;  // -1 scrolls a page
};

// Pointer speed level 1..11 on the system's 1..20 scale (10 for anything else).
int SystemPointerSpeed(int level);
int DoubleClickTimeMs(int double_click_speed);

// Applies the settings of `profile` that differ from `applied`. Returns the settings the
// desktop did not take, as the language keys of their labels on the Performance page; they
// stay in the profile all the same.
std::vector<std::string> ApplyPointerSettings(const ProfileRecord& profile, const ProfileRecord& applied,
                                              PointerSystem& system);

}  // namespace mw
