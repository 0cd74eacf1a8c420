// X11: the window manager names the window in front in the root window's _NET_ACTIVE_WINDOW;
// a change of it, or of that window's class or title, is a PropertyNotify event.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/focus/focus_watcher.h"
#include "platform/focus/window_facts.h"

namespace mw {
namespace {

// xcb hands each reply over as malloc'd memory that the caller must free, so Reply owns it and
// every early return in Atom and Property releases it.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// A title is read up to kTitleBytes: X11 counts a property's length in 32-bit units.
constexpr std::uint32_t kTitleLongs = kTitleBytes / 4;

// Open connects and subscribes to property changes on the root window, and the caller polls fd().
// When fd() is readable, the caller calls Dispatch, which drains the queued events and decides
// whether to re-read the front window. ReadFront moves the property subscription to whichever
// window is now active, so that window's title and class changes also wake Dispatch.
class X11FocusWatcher final : public FocusWatcher {
 public:
  // This also runs when Open fails after connecting, because w is destroyed then, so a half-opened
  // connection is released.
  ~X11FocusWatcher() override {
    if (c_) xcb_disconnect(c_);
  }

  // An empty display passes nullptr, which makes xcb use the DISPLAY environment variable. Each
  // Atom call waits for its reply. The final flush sends the event-mask request before the caller
  // first polls.
  static Result<std::unique_ptr<FocusWatcher>> Open(const std::string& display) {
    auto w = std::unique_ptr<X11FocusWatcher>(new X11FocusWatcher);
    w->c_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (!w->c_ || xcb_connection_has_error(w->c_))
      return Error{"cannot connect to the X server " + (display.empty() ? std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(DISPLAY is not set)") : display)};
    const xcb_setup_t* setup = xcb_get_setup(w->c_);
    w->root_ = xcb_setup_roots_iterator(setup).data->root;
    w->active_ = w->Atom("_NET_ACTIVE_WINDOW");
    w->net_name_ = w->Atom("_NET_WM_NAME");
    w->utf8_ = w->Atom("UTF8_STRING");
    w->pid_ = w->Atom("_NET_WM_PID");
    w->client_list_ = w->Atom("_NET_CLIENT_LIST");
    // A NONE atom means the intern request got no reply.
    if (!w->active_ || !w->net_name_ || !w->utf8_ || !w->pid_) return Error{"the X server did not answer"};
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(w->c_, w->root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(w->c_);
    return std::unique_ptr<FocusWatcher>(std::move(w));
  }

  std::string name() const override { return "X11 (_NET_ACTIVE_WINDOW)"; }
  int fd() const override { return xcb_get_file_descriptor(c_); }

  // The first call always reads, so the initial front window is reported without waiting for an
  // event. An empty optional means nothing new. When focus moves to no window, now is empty and
  // last_ becomes empty, so returning to the same window is reported again.
  Result<std::optional<FrontWindow>> Dispatch() override {
    bool changed = first_;
    first_ = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      // Masking with 0x7f clears the bit that X sets on events sent with SendEvent, so those
      // events are matched too.
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        if (p->window == root_ && p->atom == active_) changed = true;
        if (p->window == watched_ && (p->atom == net_name_ || p->atom == XCB_ATOM_WM_NAME || p->atom == XCB_ATOM_WM_CLASS))
          changed = true;
      }
      std::free(e);  // errors of a window that went away among them: nothing to do
    }
    // xcb_poll_for_event also returns null once the connection breaks, so the end of the loop
    // alone cannot tell a lost server from an empty queue.
    if (xcb_connection_has_error(c_)) return Error{"the connection to the X server was lost"};
    if (!changed) return std::optional<FrontWindow>();
    std::optional<FrontWindow> now = ReadFront();
    if (xcb_connection_has_error(c_)) return Error{"the connection to the X server was lost"};
    // Suppose a title event arrives but the title is unchanged: the value read back equals last_,
    // and nothing is reported.
    if (now == last_) return std::optional<FrontWindow>();
    last_ = now;
    return now;
  }

 private:
  X11FocusWatcher() = default;

  // only_if_exists is 0, so the server creates a missing atom. A failed request gives NONE.
  xcb_atom_t Atom(std::string_view name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The property's bytes, up to `longs` 32-bit units; empty when it is not there.
  std::string Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint32_t longs) {
    // Offset 0, no delete, and length in 32-bit units. If the property exists with another type,
    // the server returns no value, so this also yields an empty string.
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, type, 0, longs), nullptr));
    if (!r || r->type == XCB_ATOM_NONE) return {};
    const int length = xcb_get_property_value_length(r.get());
    if (length <= 0) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())), static_cast<std::size_t>(length));
  }

  std::optional<FrontWindow> ReadFront() {
    const std::string active = Property(root_, active_, XCB_ATOM_WINDOW, 1);
    xcb_window_t window = XCB_NONE;
    // A missing or short property leaves window as NONE, which is treated as the desktop.
    if (active.size() >= sizeof window) std::memcpy(&window, active.data(), sizeof window);
    if (window != watched_) {
      // Its title and class are followed too: a browser's title changes with its tab.
      const std::uint32_t none = 0, mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      // Clearing the old window's mask stops title changes of a window that is no longer in front
      // from waking Dispatch. If that window is already gone, the resulting error is freed in
      // Dispatch.
      if (watched_ != XCB_NONE) xcb_change_window_attributes(c_, watched_, XCB_CW_EVENT_MASK, &none);
      if (window != XCB_NONE) xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
      watched_ = window;
    }
    if (window == XCB_NONE) return std::nullopt;  // the desktop itself: the profile stays
    return ReadWindow(window);
  }

 public:
  std::vector<FrontWindow> OpenWindows() override {
    std::vector<FrontWindow> open;
    // A list of window ids, up to 1024 of them.
    const std::string list = Property(root_, client_list_, XCB_ATOM_WINDOW, 1024);
    // Window ids are 4 bytes, so a 10-byte value yields two ids and the trailing 2 bytes are
    // ignored.
    for (std::size_t at = 0; at + sizeof(xcb_window_t) <= list.size(); at += sizeof(xcb_window_t)) {
      xcb_window_t window = XCB_NONE;
      std::memcpy(&window, list.data() + at, sizeof window);
      FrontWindow w = ReadWindow(window);
      if (!w.classes.empty() || !w.title.empty()) open.push_back(std::move(w));
    }
    return open;
  }

 private:
  FrontWindow ReadWindow(xcb_window_t window) {
    FrontWindow front;
    const std::string classes = Property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    // WM_CLASS holds NUL-separated strings. For example, "ab\0Cd\0" gives "ab" (end 2), then "Cd"
    // (start 3, end 5), and start 6 ends the loop. A missing final NUL makes find return npos,
    // which min turns into size; empty pieces are skipped.
    for (std::size_t start = 0; start < classes.size();) {
      const std::size_t end = std::min(classes.find('\0', start), classes.size());
      if (end > start) front.classes.push_back(classes.substr(start, end - start));
      start = end + 1;
    }
    front.title = Property(window, net_name_, utf8_, kTitleLongs);
    // The legacy WM_NAME is only tried when the UTF-8 _NET_WM_NAME is absent or empty.
    if (front.title.empty()) front.title = Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, kTitleLongs);
    front.title = CutUtf8(front.title.substr(0, front.title.find('\0')), kTitleBytes);
    const std::string pid = Property(window, pid_, XCB_ATOM_CARDINAL, 1);
    // With no readable pid, front.pid and front.exe keep their defaults.
    if (pid.size() >= 4) {
      std::uint32_t value = 0;
      std::memcpy(&value, pid.data(), sizeof value);
      front.pid = value;
      front.exe = ExecutableOf(front.pid);
    }
    return front;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t active_ = XCB_ATOM_NONE, net_name_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE, pid_ = XCB_ATOM_NONE;
  xcb_atom_t client_list_ = XCB_ATOM_NONE;
  // The window whose property changes are currently selected; Dispatch matches events against it.
  xcb_window_t watched_ = XCB_NONE;
  std::optional<FrontWindow> last_;
  // Forces a read on the first Dispatch.
  bool first_ = true;
};

}  // namespace

Result<std::unique_ptr<FocusWatcher>> OpenX11FocusWatcher(const std::string& display) {
  return X11FocusWatcher::Open(display);
}

}  // namespace mw
