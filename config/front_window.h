#pragma once
// The window in front of the desktop, as a watcher of the platform saw it: what rules of
// following the application compare with (core/follow.h).
#include <cstdint>
#include <string>
#include <vector>

namespace mw {

struct FrontWindow {
  std::string app_id;                // the Wayland app id (X11: none)
  std::vector<std::string> classes;  // X11's WM_CLASS: instance and class
  std::string exe;                   // the executable's path, when it could be found
  std::string title;
  std::int64_t pid = 0;              // 0 when unknown
  bool operator==(const FrontWindow&) const = default;
};

}  // namespace mw
