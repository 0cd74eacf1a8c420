// The watcher for this session, chosen from its environment.
#include <cstdlib>
#include <string_view>

#include "platform/focus/focus_watcher.h"

namespace mw {

namespace {

// XDG_CURRENT_DESKTOP is a list: "ubuntu:GNOME", "KDE".
bool DesktopIs(const char* desktop, std::string_view name) {
  std::string_view rest = desktop ? desktop : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (rest.substr(0, colon) == name) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

FocusWatcherChoice OpenFocusWatcher() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const bool on_wayland = wayland && *wayland;
  // The watcher opened, or why not; on Wayland the reason says the desktop and what is left.
  const auto chosen = [&](Result<std::unique_ptr<FocusWatcher>> opened) {
    FocusWatcherChoice choice;
    if (opened) {
      choice.watcher = std::move(*opened);
    } else if (on_wayland) {
      // Through XWayland only X11's own windows would be seen: the profile would follow some
      // windows and not others.
      choice.why_none = std::string("the window in front cannot be seen on this Wayland desktop (") +
                        (desktop && *desktop ? desktop : "unknown") + "): " + opened.error() +
                        "; rules can still be kept, and a profile chosen with `mwctl profile select`";
    } else {
      choice.why_none = opened.error();
    }
    return choice;
  };
  // KDE Plasma and GNOME Shell tell only a script of their own, on Wayland; KWin's script works
  // on X11 too, where the root window's property is the way when it fails.
  if (DesktopIs(desktop, "KDE")) {
    auto kwin = OpenKWinFocusWatcher();
    if (kwin || on_wayland) return chosen(std::move(kwin));
  }
  if (on_wayland && DesktopIs(desktop, "GNOME")) return chosen(OpenGnomeFocusWatcher());
  if (on_wayland) return chosen(OpenWlrFocusWatcher());
  if (!x11 || !*x11) return chosen(Error{"there is no desktop session here (neither DISPLAY nor WAYLAND_DISPLAY is set)"});
  return chosen(OpenX11FocusWatcher());
}

}  // namespace mw
