// The watcher for this session, chosen from its environment.
#include <cstdlib>

#include "platform/focus/focus_watcher.h"

namespace mw {

FocusWatcherChoice OpenFocusWatcher() {
  FocusWatcherChoice choice;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (wayland && *wayland) {
    auto opened = OpenWlrFocusWatcher();
    if (opened) {
      choice.watcher = std::move(*opened);
      return choice;
    }
    // Through XWayland only X11's own windows would be seen: the profile would follow some
    // windows and not others.
    choice.why_none = std::string("the window in front cannot be seen on this Wayland desktop (") +
                      (desktop && *desktop ? desktop : "unknown") + "): " + opened.error() +
                      "; rules can still be kept, and a profile chosen with `mwctl profile select`";
    return choice;
  }
  if (!x11 || !*x11) {
    choice.why_none = "there is no desktop session here (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return choice;
  }
  auto opened = OpenX11FocusWatcher();
  if (!opened) {
    choice.why_none = opened.error();
    return choice;
  }
  choice.watcher = std::move(*opened);
  return choice;
}

}  // namespace mw
