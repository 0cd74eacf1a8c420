// wlroots compositors: their foreign-toplevel management announces each toplevel (a window)
// with its app id, title and states, every change closed by `done`; the toplevel whose states
// hold `activated` is the window in front. The protocol tells no process, so no executable.
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/focus/focus_watcher.h"
#include "platform/focus/window_facts.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace mw {
namespace {

// Versions 2 and 3 add fullscreen and parents, which are not read; the listener takes every
// event up to 3.
constexpr std::uint32_t kManagerVersion = 3;

class WlrFocusWatcher;

// One toplevel: what its events said, and what its last `done` made true.
struct Toplevel {
  struct State {
    std::string app_id, title;
    bool activated = false;
  };
  WlrFocusWatcher* watcher = nullptr;
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  State pending, done;
  // When it last became activated: with several seats, the latest is in front.
  std::uint64_t activated_at = 0;
};

class WlrFocusWatcher final : public FocusWatcher {
 public:
  ~WlrFocusWatcher() override {
    for (const auto& t : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
    if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
  }

  static Result<std::unique_ptr<FocusWatcher>> Open(const std::string& display) {
    const char* env = std::getenv("WAYLAND_DISPLAY");
    const std::string named = !display.empty() ? display : env && *env ? env : "wayland-0";
    auto w = std::unique_ptr<WlrFocusWatcher>(new WlrFocusWatcher);
    w->display_ = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (!w->display_) return Error{"cannot connect to the Wayland compositor " + named + ": " + std::strerror(errno)};
    w->registry_ = wl_display_get_registry(w->display_);
    wl_registry_add_listener(w->registry_, &kRegistryListener, w.get());
    // The globals (the manager bound among them), then every toplevel there now with its states:
    // the first Dispatch gives the window in front.
    if (wl_display_roundtrip(w->display_) < 0) return w->Lost();
    if (!w->manager_)
      return Error{"the compositor offers no foreign-toplevel management (zwlr_foreign_toplevel_manager_v1)"};
    if (wl_display_roundtrip(w->display_) < 0) return w->Lost();
    return std::unique_ptr<FocusWatcher>(std::move(w));
  }

  std::string name() const override { return "wlroots (foreign-toplevel management)"; }
  int fd() const override { return wl_display_get_fd(display_); }

  Result<std::optional<FrontWindow>> Dispatch() override {
    // A read is prepared on an empty queue only: what is queued is handled first.
    while (wl_display_prepare_read(display_) != 0)
      if (wl_display_dispatch_pending(display_) < 0) return Lost();
    // Requests (a closed toplevel's destroy) go out; those a full socket keeps go at the next call.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return Lost();
    }
    pollfd p{wl_display_get_fd(display_), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      if (wl_display_read_events(display_) < 0) return Lost();
    } else {
      wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) return Lost();
    if (!gone_.empty()) return Error{gone_};
    std::optional<FrontWindow> now = Front();
    if (now == last_) return std::optional<FrontWindow>();
    last_ = now;
    return now;
  }

  std::vector<FrontWindow> OpenWindows() override {
    std::vector<FrontWindow> open;
    for (const auto& t : toplevels_) {
      if (t->done.app_id.empty() && t->done.title.empty()) continue;  // announced, not described yet
      FrontWindow window;
      window.app_id = t->done.app_id;
      window.title = t->done.title;
      open.push_back(std::move(window));
    }
    return open;
  }

 private:
  WlrFocusWatcher() = default;

  Error Lost() const {
    const int code = wl_display_get_error(display_);
    return Error{std::string("the connection to the Wayland compositor was lost (") + std::strerror(code ? code : errno) + ")"};
  }

  std::optional<FrontWindow> Front() const {
    const Toplevel* front = nullptr;
    for (const auto& t : toplevels_)
      if (t->done.activated && (!front || t->activated_at > front->activated_at)) front = t.get();
    // None activated (all minimised, an empty workspace in front): the profile stays.
    if (!front) return std::nullopt;
    FrontWindow window;
    window.app_id = front->done.app_id;
    window.title = front->done.title;
    return window;
  }

  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* w = static_cast<WlrFocusWatcher*>(data);
    if (w->manager_ || std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0) return;
    w->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, kManagerVersion)));
    w->manager_name_ = name;
    zwlr_foreign_toplevel_manager_v1_add_listener(w->manager_, &kManagerListener, w);
  }
  static void GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* w = static_cast<WlrFocusWatcher*>(data);
    if (w->manager_ && name == w->manager_name_) w->gone_ = "the compositor withdrew its foreign-toplevel management";
  }

  static void NewToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* w = static_cast<WlrFocusWatcher*>(data);
    auto t = std::make_unique<Toplevel>();
    t->watcher = w;
    t->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener, t.get());
    w->toplevels_.push_back(std::move(t));
  }
  static void Finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* w = static_cast<WlrFocusWatcher*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    w->manager_ = nullptr;
    w->gone_ = "the compositor stopped telling which windows it has";
  }

  // App ids are cut like titles: a window cannot make the program hold megabytes.
  static void Title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    static_cast<Toplevel*>(data)->pending.title = CutUtf8(title);
  }
  static void AppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* app_id) {
    static_cast<Toplevel*>(data)->pending.app_id = CutUtf8(app_id);
  }
  static void States(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    const std::size_t count = states->size / sizeof *state;
    static_cast<Toplevel*>(data)->pending.activated =
        std::find(state, state + count, std::uint32_t{ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED}) != state + count;
  }
  static void Done(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* t = static_cast<Toplevel*>(data);
    if (t->pending.activated && !t->done.activated) t->activated_at = ++t->watcher->activations_;
    t->done = t->pending;
  }
  static void Closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* t = static_cast<Toplevel*>(data);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    std::erase_if(t->watcher->toplevels_, [t](const std::unique_ptr<Toplevel>& each) { return each.get() == t; });
  }
  static void Output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void Parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

  static constexpr wl_registry_listener kRegistryListener{.global = &Global, .global_remove = &GlobalRemove};
  static constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener{.toplevel = &NewToplevel,
                                                                              .finished = &Finished};
  static constexpr zwlr_foreign_toplevel_handle_v1_listener kToplevelListener{
      .title = &Title, .app_id = &AppId, .output_enter = &Output, .output_leave = &Output,
      .state = &States, .done = &Done, .closed = &Closed, .parent = &Parent};

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  std::uint32_t manager_name_ = 0;
  std::vector<std::unique_ptr<Toplevel>> toplevels_;
  std::uint64_t activations_ = 0;
  std::optional<FrontWindow> last_;
  std::string gone_;  // why the compositor no longer tells its windows
};

}  // namespace

Result<std::unique_ptr<FocusWatcher>> OpenWlrFocusWatcher(const std::string& display) {
  return WlrFocusWatcher::Open(display);
}

}  // namespace mw
