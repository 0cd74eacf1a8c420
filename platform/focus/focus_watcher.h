#pragma once
// Watchers of the window in front: one interface, one backend per kind of desktop, chosen at
// run time. Each is driven by the desktop's events (its descriptor becomes readable), never by
// polling, and reads only the focused window's ids, executable and title.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/front_window.h"
#include "config/result.h"

namespace mw {

class FocusWatcher {
 public:
  virtual ~FocusWatcher() = default;
  // What it watches, for people: "X11 (_NET_ACTIVE_WINDOW)".
  virtual std::string name() const = 0;
  // Readable when the desktop has sent something.
  virtual int fd() const = 0;
  // Handles what the desktop sent (never waits). Gives the window in front when it changed
  // since the last call (the first call gives the window in front then, when there is one);
  // an error when the connection to the desktop is lost.
  virtual Result<std::optional<FrontWindow>> Dispatch() = 0;
  // The windows open now, as the desktop lists them (to make a rule from one); empty where the
  // desktop gives no such list.
  virtual std::vector<FrontWindow> OpenWindows() { return {}; }
};

// The watcher for this session, or why there is none here.
struct FocusWatcherChoice {
  std::unique_ptr<FocusWatcher> watcher;
  std::string why_none;
};
FocusWatcherChoice OpenFocusWatcher();

// KDE Plasma (Wayland and X11): a KWin script loaded through KWin's scripting interface reports
// each activation to this watcher. `bus_address` empty: the session bus.
Result<std::unique_ptr<FocusWatcher>> OpenKWinFocusWatcher(const std::string& bus_address = {});
// The script, for the bus name it reports to.
std::string KWinFollowScript(const std::string& service);

// GNOME Shell: the extension shipped with the package emits each activation on the session bus;
// an error says when it is missing or switched off, and how to turn it on.
inline constexpr const char* kGnomeExtensionUuid = "mousewright-follow@mousewright.github.io";
Result<std::unique_ptr<FocusWatcher>> OpenGnomeFocusWatcher(const std::string& bus_address = {});

// X11 (and an X server without a window manager that says which window is in front, which
// then gives no events): `display` as DISPLAY names it, empty for DISPLAY.
Result<std::unique_ptr<FocusWatcher>> OpenX11FocusWatcher(const std::string& display = {});

// wlroots compositors (Sway, Hyprland, river, labwc, Wayfire...), through their foreign-toplevel
// management: `display` as WAYLAND_DISPLAY names it, empty for WAYLAND_DISPLAY. An error that
// names the protocol when the compositor does not offer it.
Result<std::unique_ptr<FocusWatcher>> OpenWlrFocusWatcher(const std::string& display = {});

}  // namespace mw
