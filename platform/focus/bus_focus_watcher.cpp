// KDE Plasma and GNOME Shell tell no other program which window is in front; a script inside
// the compositor does, over the session bus:
// - KWin: a script this watcher loads through KWin's scripting interface calls our
//   WindowActivated method on this connection's own bus name.
// - GNOME Shell: the extension shipped with the package emits a WindowActivated signal; the
//   watcher says when it is missing or switched off.
// Both send (app id, window class, class instance, title, process id), all strings.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/focus/focus_watcher.h"
#include "platform/focus/window_facts.h"

namespace mw {
namespace {

constexpr const char* kPath = "/io/github/mousewright/Follow";
constexpr const char* kInterface = "io.github.mousewright.Follow";
std::string BusError(const char* what, int r, const sd_bus_error* e = nullptr) {
  return std::string(what) + ": " + (e && e->message ? e->message : std::strerror(-r));
}

// The KWin script: Plasma 6 names the signal windowActivated, Plasma 5 clientActivated. A
// title that changes while the window stays in front (a browser's tab) is reported too.
std::string KWinScript(const std::string& service) {
  return "var current = null;\n"
         "function report(w) {\n"
         "  if (!w) return;\n"
         "  callDBus(\"" + service + "\", \"" + kPath + "\", \"" + kInterface + "\", \"WindowActivated\",\n"
         "           String(w.desktopFileName || \"\"), String(w.resourceClass || \"\"), String(w.resourceName || \"\"),\n"
         "           String(w.caption || \"\"), String(w.pid || 0));\n"
         "}\n"
         "function caption() { report(current); }\n"
         "function activated(w) {\n"
         "  if (current && current.captionChanged) current.captionChanged.disconnect(caption);\n"
         "  current = w;\n"
         "  if (w && w.captionChanged) w.captionChanged.connect(caption);\n"
         "  report(w);\n"
         "}\n"
         "if (workspace.windowActivated) workspace.windowActivated.connect(activated);\n"
         "else workspace.clientActivated.connect(activated);\n"
         "activated(workspace.activeWindow || workspace.activeClient);\n";
}

class BusFocusWatcher final : public FocusWatcher {
 public:
  enum class Kind { kKWin, kGnome };

  ~BusFocusWatcher() override {
    if (!plugin_.empty()) {
      // The script goes with the program; on a crash KWin keeps calling a name no one owns.
      (void)sd_bus_call_method(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", nullptr, nullptr,
                               "s", plugin_.c_str());
      std::error_code ec;
      std::filesystem::remove(script_, ec);
    }
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
  }

  static Result<std::unique_ptr<FocusWatcher>> Open(Kind kind, const std::string& address) {
    auto w = std::unique_ptr<BusFocusWatcher>(new BusFocusWatcher(kind));
    int r = 0;
    if (address.empty()) {
      r = sd_bus_open_user(&w->bus_);
    } else {
      r = sd_bus_new(&w->bus_);
      if (r >= 0) r = sd_bus_set_address(w->bus_, address.c_str());
      if (r >= 0) r = sd_bus_set_bus_client(w->bus_, 1);
      if (r >= 0) r = sd_bus_start(w->bus_);
    }
    if (r < 0) return Error{BusError("cannot connect to the session bus", r)};
    if (Status s = kind == Kind::kKWin ? w->LoadKWinScript() : w->ListenToGnome(); !s) return Error{s.error()};
    return std::unique_ptr<FocusWatcher>(std::move(w));
  }

  std::string name() const override {
    return kind_ == Kind::kKWin ? "KDE Plasma (a KWin script)" : "GNOME Shell (the extension " + std::string(kGnomeExtensionUuid) + ")";
  }
  int fd() const override { return sd_bus_get_fd(bus_); }

  Result<std::optional<FrontWindow>> Dispatch() override {
    for (;;) {
      const int r = sd_bus_process(bus_, nullptr);
      if (r < 0) return Error{BusError("the session bus connection was lost", r)};
      if (r == 0) break;
    }
    (void)sd_bus_flush(bus_);
    if (!changed_) return std::optional<FrontWindow>();
    changed_ = false;
    if (front_ == last_) return std::optional<FrontWindow>();
    last_ = front_;
    return last_;
  }

 private:
  explicit BusFocusWatcher(Kind kind) : kind_(kind) {}

  static int OnWindow(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* w = static_cast<BusFocusWatcher*>(self);
    const char *app = nullptr, *klass = nullptr, *instance = nullptr, *title = nullptr, *pid = nullptr;
    if (sd_bus_message_read(m, "sssss", &app, &klass, &instance, &title, &pid) < 0) return 0;  // not ours: ignored
    FrontWindow front;
    front.app_id = app;
    if (front.app_id.ends_with(".desktop")) front.app_id.resize(front.app_id.size() - 8);
    for (const char* c : {instance, klass})
      if (*c) front.classes.emplace_back(c);
    front.title = CutUtf8(title);
    front.pid = std::atoll(pid);
    front.exe = ExecutableOf(front.pid);
    w->front_ = std::move(front);
    w->changed_ = true;
    std::uint8_t type = 0;
    if (sd_bus_message_get_type(m, &type) >= 0 && type == SD_BUS_MESSAGE_METHOD_CALL) return sd_bus_reply_method_return(m, "");
    return 0;
  }

  Status LoadKWinScript() {
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("WindowActivated", "sssss", "", &BusFocusWatcher::OnWindow, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    int r = sd_bus_add_object_vtable(bus_, &slot_, kPath, kInterface, kVtable, this);
    if (r < 0) return Error{BusError("cannot offer the bus object", r)};
    const char* unique = nullptr;
    if ((r = sd_bus_get_unique_name(bus_, &unique)) < 0) return Error{BusError("no bus name", r)};
    // The script names this connection: each program has a script of its own.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path dir = runtime && *runtime ? runtime : std::filesystem::temp_directory_path().string();
    plugin_ = "mousewright-follow-" + std::to_string(::getpid());
    script_ = dir / (plugin_ + ".js");
    {
      std::ofstream out(script_, std::ios::trunc);
      out << KWinScript(unique);
      if (!out.flush()) {
        plugin_.clear();
        return Error{"cannot write the KWin script " + script_.string()};
      }
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript", &error, &reply, "ss",
                           script_.c_str(), plugin_.c_str());
    std::int32_t id = -1;
    if (r >= 0) r = sd_bus_message_read(reply, "i", &id);
    sd_bus_message_unref(reply);
    if (r < 0 || id < 0) {
      const std::string why = r < 0 ? BusError("KWin did not load the script", r, &error) : "KWin refused the script";
      sd_bus_error_free(&error);
      std::error_code ec;
      std::filesystem::remove(script_, ec);
      plugin_.clear();
      return Error{why};
    }
    r = sd_bus_call_method(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start", &error, nullptr, "");
    const std::string why = r < 0 ? BusError("KWin did not start the script", r, &error) : std::string();
    sd_bus_error_free(&error);
    if (!why.empty()) return Error{why};
    return {};
  }

  Status ListenToGnome() {
    // Missing or switched off, the extension sends nothing: said, with the way to turn it on.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, "org.gnome.Shell.Extensions", "/org/gnome/Shell/Extensions", "org.gnome.Shell.Extensions",
                               "GetExtensionInfo", &error, &reply, "s", kGnomeExtensionUuid);
    if (r < 0) {
      const std::string why = BusError("GNOME Shell does not answer", r, &error);
      sd_bus_error_free(&error);
      return Error{why};
    }
    double state = -1;
    bool found = false;
    if (sd_bus_message_enter_container(reply, 'a', "{sv}") > 0) {
      while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(reply, "s", &key);
        found = true;
        if (key && std::strcmp(key, "state") == 0 && sd_bus_message_enter_container(reply, 'v', "d") > 0) {
          sd_bus_message_read(reply, "d", &state);
          sd_bus_message_exit_container(reply);
        } else {
          sd_bus_message_skip(reply, "v");
        }
        sd_bus_message_exit_container(reply);
      }
    }
    sd_bus_message_unref(reply);
    const std::string uuid = kGnomeExtensionUuid;
    if (!found)
      return Error{"the GNOME Shell extension " + uuid + " is not installed (it comes with the package; log out and in once after installing)"};
    if (state != 1)  // 1: enabled
      return Error{"the GNOME Shell extension " + uuid + " is switched off: turn it on with `gnome-extensions enable " + uuid + "`"};
    // Only GNOME Shell's own signals: another program on the bus cannot pose as the window in front.
    const std::string match = std::string("type='signal',sender='org.gnome.Shell',interface='") + kInterface +
                              "',member='WindowActivated',path='" + kPath + "'";
    r = sd_bus_add_match(bus_, &slot_, match.c_str(), &BusFocusWatcher::OnWindow, this);
    if (r < 0) return Error{BusError("cannot listen to GNOME Shell", r)};
    // The window in front now: the extension says it again when asked.
    (void)sd_bus_call_method_async(bus_, nullptr, "org.gnome.Shell", kPath, kInterface, "Report", nullptr, nullptr, "");
    return {};
  }

  Kind kind_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  std::string plugin_;
  std::filesystem::path script_;
  std::optional<FrontWindow> front_, last_;
  bool changed_ = false;
};

}  // namespace

Result<std::unique_ptr<FocusWatcher>> OpenKWinFocusWatcher(const std::string& bus_address) {
  return BusFocusWatcher::Open(BusFocusWatcher::Kind::kKWin, bus_address);
}

Result<std::unique_ptr<FocusWatcher>> OpenGnomeFocusWatcher(const std::string& bus_address) {
  return BusFocusWatcher::Open(BusFocusWatcher::Kind::kGnome, bus_address);
}

std::string KWinFollowScript(const std::string& service) { return KWinScript(service); }

}  // namespace mw
