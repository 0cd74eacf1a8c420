// The watchers of KDE Plasma and GNOME Shell on a real session bus (a dbus-daemon of the test's
// own): KWin and GNOME Shell are stood in for by the bus messages they exchange with the
// program — the script's load and its calls, the extension's state and its signals.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/focus/focus_watcher.h"
#include "tests/test_support.h"
#include "tests/tools/focus_support.h"
#include "tests/tools/child_process.h"

namespace mw {
namespace {

using namespace std::chrono_literals;

// Reads the whole file into a string; a file that cannot be opened gives an empty string.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A session bus of the test's own.
class SessionBus : public ::testing::Test {
 protected:
  // Starts a private dbus-daemon listening on a socket in the temporary folder. It waits up to 10
  // s for the address the daemon prints; that address is what every connection and watcher in the
  // test uses.
  void SetUp() override {
    daemon_ = std::make_unique<test::AnnouncingServer>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address={fd}",
                                 "--address=unix:path=" + (dir_.path() / "bus").string()});
    const auto address = daemon_->Line(std::chrono::seconds(10));
    ASSERT_TRUE(address) << "dbus-daemon did not start (the package dbus-daemon)";
    address_ = *address;
  }
  void TearDown() override {
    stop_ = true;
    if (stand_in_.joinable()) stand_in_.join();
    daemon_.reset();
  }

  // A client connection to the test's bus. Failures are recorded as non-fatal expectations and the
  // bus pointer is returned regardless.
  sd_bus* Connect() {
    sd_bus* bus = nullptr;
    EXPECT_GE(sd_bus_new(&bus), 0);
    EXPECT_GE(sd_bus_set_address(bus, address_.c_str()), 0);
    EXPECT_GE(sd_bus_set_bus_client(bus, 1), 0);
    EXPECT_GE(sd_bus_start(bus), 0);
    return bus;
  }

  // A service on a thread of its own: `name` with the methods of `vtable` at `path`.
  void StandIn(const char* name, const char* path, const char* interface, const sd_bus_vtable* vtable) {
    // The thread holds `up` by reference; the wait at the end keeps StandIn from returning until
    // the thread has set it, and the thread does not touch it after that.
    std::atomic<bool> up = false;
    stand_in_ = std::thread([=, this, &up] {
      sd_bus* bus = Connect();
      sd_bus_slot* slot = nullptr;
      // `this` is the userdata each handler receives as `self`, which the subclasses cast back to
      // themselves.
      EXPECT_GE(sd_bus_add_object_vtable(bus, &slot, path, interface, vtable, this), 0);
      // The name is requested only after the object is registered, so a caller that finds the name
      // also finds the methods.
      EXPECT_GE(sd_bus_request_name(bus, name, 0), 0);
      up = true;
      // Handles every pending message, then waits at most 20 ms (20000 µs), so a raised stop_ is
      // seen within that time.
      while (!stop_) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        sd_bus_wait(bus, 20000);
      }
      sd_bus_slot_unref(slot);
      sd_bus_flush_close_unref(bus);
    });
    while (!up) std::this_thread::sleep_for(1ms);
  }


  test::TempDir dir_;
  std::unique_ptr<test::AnnouncingServer> daemon_;
  std::string address_;
  std::thread stand_in_;
  std::atomic<bool> stop_ = false;
  // What the stand-ins were asked.
  std::mutex mutex_;
  std::string script_path_, script_text_, unloaded_;
  int started_ = 0, reports_ = 0;
  double extension_state_ = 1;
  bool extension_installed_ = true;
};

class KWinBus : public SessionBus {
 protected:
  // Reads the script file while handling the call, because the watcher deletes that file once it
  // is done with it. Replies with 7 as the script's number.
  static int Load(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* t = static_cast<KWinBus*>(self);
    const char *path = nullptr, *plugin = nullptr;
    sd_bus_message_read(m, "ss", &path, &plugin);
    std::lock_guard lock(t->mutex_);
    t->script_path_ = path;
    t->script_text_ = Slurp(path);
    return sd_bus_reply_method_return(m, "i", 7);
  }
  // Counts calls to start; the test expects exactly one per opened watcher.
  static int Start(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* t = static_cast<KWinBus*>(self);
    std::lock_guard lock(t->mutex_);
    ++t->started_;
    return sd_bus_reply_method_return(m, "");
  }
  // Records the plugin name given to unloadScript, so the test can check which script was removed.
  static int Unload(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* t = static_cast<KWinBus*>(self);
    const char* plugin = nullptr;
    sd_bus_message_read(m, "s", &plugin);
    std::lock_guard lock(t->mutex_);
    t->unloaded_ = plugin;
    return sd_bus_reply_method_return(m, "b", 1);
  }
};

TEST_F(KWinBus, TheScriptIsLoadedAndItsCallsAreTheWindowInFront) {
  static const sd_bus_vtable kKWin[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("loadScript", "ss", "i", &KWinBus::Load, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("start", "", "", &KWinBus::Start, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("unloadScript", "s", "b", &KWinBus::Unload, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  StandIn("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", kKWin);
  auto opened = OpenKWinFocusWatcher(address_);
  ASSERT_TRUE(opened) << opened.error();
  std::string script, path;
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(started_, 1);
    script = script_text_;
    path = script_path_;
  }
  // The script calls this connection by its own name, with both Plasma versions' signals.
  const std::size_t at = script.find("callDBus(\":");
  ASSERT_NE(at, std::string::npos) << script;
  const std::string service = script.substr(at + 10, script.find('"', at + 10) - at - 10);
  EXPECT_NE(script.find("workspace.windowActivated"), std::string::npos);
  EXPECT_NE(script.find("workspace.clientActivated"), std::string::npos);
  // What the script sends for a window: a call KWin does not wait on.
  sd_bus* kwin = Connect();
  std::vector<int> replies;  // 1 for a method return, 0 for an error
  // Sends WindowActivated to the watcher's object without blocking; the callback records 1 for a
  // normal return and 0 for an error. The flush puts the call on the wire at once.
  const auto call = [&](auto... args) {
    ASSERT_GE(sd_bus_call_method_async(
                  kwin, nullptr, service.c_str(), "/io/github/mousewright/Follow", "io.github.mousewright.Follow",
                  "WindowActivated",
                  [](sd_bus_message* m, void* out, sd_bus_error*) {
                    static_cast<std::vector<int>*>(out)->push_back(sd_bus_message_is_method_error(m, nullptr) ? 0 : 1);
                    return 0;
                  },
                  &replies, args...),
              0);
    sd_bus_flush(kwin);
  };
  // The watcher serves the call from its own Dispatch, so both connections are pumped in turn
  // until a reply arrives or 5 s pass. It returns -1 when no reply comes.
  const auto replied = [&] {
    for (const auto end = std::chrono::steady_clock::now() + 5s; replies.empty() && std::chrono::steady_clock::now() < end;) {
      (void)(*opened)->Dispatch();
      while (sd_bus_process(kwin, nullptr) > 0) {
      }
      sd_bus_wait(kwin, 10000);
    }
    const int reply = replies.empty() ? -1 : replies.front();
    replies.clear();
    return reply;
  };
  // The five strings are app id, two classes, title and pid as text. The pid is this test's own,
  // so the exe the watcher resolves is this test binary.
  call("sssss", "org.kde.konsole", "konsole", "konsole", "~ : bash", std::to_string(::getpid()).c_str());
  auto seen = test::NextWindow(**opened);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->app_id, "org.kde.konsole");
  EXPECT_EQ(seen->classes, (std::vector<std::string>{"konsole", "konsole"}));
  EXPECT_EQ(seen->title, "~ : bash");
  EXPECT_EQ(seen->exe, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(replied(), 1);
  // A call that is not a window (wrong arguments) is refused and changes nothing.
  call("s", "x");
  EXPECT_EQ(replied(), 0);
  auto none = (*opened)->Dispatch();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  sd_bus_flush_close_unref(kwin);
  // Gone with the watcher: the script and its file.
  opened->reset();
  std::lock_guard lock(mutex_);
  EXPECT_EQ(unloaded_, "mousewright-follow-" + std::to_string(::getpid()));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(KWinBus, WithoutKWinTheWatcherSaysSo) {
  auto opened = OpenKWinFocusWatcher(address_);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("KWin"), std::string::npos) << opened.error();
}

class GnomeBus : public SessionBus {
 protected:
  // Builds the a{sv} reply by hand. When the extension is "not installed" the dictionary is sent
  // empty, with no state or uuid. sd_bus_send with a null bus sends on the bus the reply belongs
  // to.
  static int Info(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* t = static_cast<GnomeBus*>(self);
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    sd_bus_message_open_container(reply, 'a', "{sv}");
    if (t->extension_installed_) {
      sd_bus_message_append(reply, "{sv}", "state", "d", t->extension_state_);
      sd_bus_message_append(reply, "{sv}", "uuid", "s", kGnomeExtensionUuid);
    }
    sd_bus_message_close_container(reply);
    const int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }
  void StandInForTheShell() {
    static const sd_bus_vtable kExtensions[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetExtensionInfo", "s", "a{sv}", &GnomeBus::Info, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    StandIn("org.gnome.Shell.Extensions", "/org/gnome/Shell/Extensions", "org.gnome.Shell.Extensions", kExtensions);
  }
};

// With no extension the error says it is not installed; with state 2 it gives the gnome-extensions
// enable command for the uuid.
TEST_F(GnomeBus, TheExtensionMissingOrSwitchedOffIsSaidWithTheWayToTurnItOn) {
  StandInForTheShell();
  extension_installed_ = false;
  auto opened = OpenGnomeFocusWatcher(address_);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("is not installed"), std::string::npos) << opened.error();
  extension_installed_ = true;
  extension_state_ = 2;  // disabled
  opened = OpenGnomeFocusWatcher(address_);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find(std::string("gnome-extensions enable ") + kGnomeExtensionUuid), std::string::npos)
      << opened.error();
}

TEST_F(GnomeBus, TheExtensionsSignalsAreTheWindowInFront) {
  StandInForTheShell();
  auto opened = OpenGnomeFocusWatcher(address_);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_NE((*opened)->name().find(kGnomeExtensionUuid), std::string::npos);
  sd_bus* shell = Connect();
  // Signals of another program are not the window in front.
  sd_bus* other = Connect();
  ASSERT_GE(sd_bus_emit_signal(other, "/io/github/mousewright/Follow", "io.github.mousewright.Follow", "WindowActivated",
                               "sssss", "spoof", "", "", "", "0"),
            0);
  sd_bus_flush(other);
  sd_bus_flush_close_unref(other);
  // The Shell name is taken only after the spoof was sent, so the spoof cannot count as coming
  // from the Shell.
  ASSERT_GE(sd_bus_request_name(shell, "org.gnome.Shell", 0), 0);
  const auto emit = [&](const char* app, const char* title) {
    ASSERT_GE(sd_bus_emit_signal(shell, "/io/github/mousewright/Follow", "io.github.mousewright.Follow", "WindowActivated",
                                 "sssss", app, "Gnome-terminal", "gnome-terminal-server", title, "0"),
              0);
    sd_bus_flush(shell);
  };
  emit("org.gnome.Terminal.desktop", "Terminal");
  auto seen = test::NextWindow(**opened);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->app_id, "org.gnome.Terminal") << "the app id without .desktop";
  EXPECT_EQ(seen->title, "Terminal");
  // The extension's signal carries pid "0", so no executable is resolved.
  EXPECT_TRUE(seen->exe.empty());
  // A 100000-character title is cut to 4096 bytes.
  emit("org.gnome.Terminal.desktop", std::string(100000, 't').c_str());
  seen = test::NextWindow(**opened);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->title.size(), 4096u);
  sd_bus_flush_close_unref(shell);
}

// On a GNOME Wayland session mwctl follow takes the extension's signals, and switches by them.
TEST_F(GnomeBus, MwctlFollowSwitchesByTheExtensionsSignals) {
  StandInForTheShell();
  test::TempDir store;
  // One profile with one app rule; fallback 0 names the profile used when no rule matches, which
  // reads as Profile1 below.
  ASSERT_EQ(test::Mwctl(store.path(), "profile add Terminal"), 0);
  ASSERT_EQ(test::Mwctl(store.path(), "rule add --app org.gnome.Terminal --profile Terminal"), 0);
  ASSERT_EQ(test::Mwctl(store.path(), "rule fallback 0"), 0);
  test::Child follow({MWCTL_PATH, "--dir", store.path().string(), "--create", "follow"},
                     {"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_CURRENT_DESKTOP=GNOME", "WAYLAND_DISPLAY=wayland-test",
                      "DISPLAY", "MOUSEWRIGHT_DEVICE=emulator"});
  sd_bus* shell = Connect();
  ASSERT_GE(sd_bus_request_name(shell, "org.gnome.Shell", 0), 0);
  const auto emit = [&](const char* app) {
    ASSERT_GE(sd_bus_emit_signal(shell, "/io/github/mousewright/Follow", "io.github.mousewright.Follow", "WindowActivated",
                                 "sssss", app, "", "", "a window", "0"),
              0);
    sd_bus_flush(shell);
  };
  // Sent until it listens; the same window again is no change, so its settle runs once.
  std::optional<std::string> line;
  // follow may not have subscribed yet, so the signal is repeated every 200 ms, up to 50 times,
  // until a profile line appears. Repeats of the same window print no further lines.
  for (int i = 0; i < 50 && !line; ++i) {
    emit("org.gnome.Terminal.desktop");
    line = follow.LineStarting("profile", 200ms);
  }
  EXPECT_EQ(line.value_or("(none)"), "profile Terminal (rule 0)");
  // Nautilus matches no rule, so follow switches to the fallback.
  emit("org.gnome.Nautilus.desktop");
  EXPECT_EQ(follow.LineStarting("profile", 5s).value_or("(none)"), "profile Profile1 (the fallback)");
  EXPECT_EQ(follow.Terminate(5s), 0);
  sd_bus_flush_close_unref(shell);
}

// The extension and the watcher name the same bus object and the same extension.
TEST(GnomeExtension, TheShippedExtensionMatchesTheWatcher) {
  const std::filesystem::path dir = std::filesystem::path(SOURCE_DIR) / "packaging" / "gnome-shell-extension";
  const std::string metadata = Slurp(dir / "metadata.json");
  EXPECT_NE(metadata.find(std::string("\"uuid\": \"") + kGnomeExtensionUuid + "\""), std::string::npos) << metadata;
  const std::string extension = Slurp(dir / "extension.js");
  EXPECT_NE(extension.find("'/io/github/mousewright/Follow'"), std::string::npos);
  EXPECT_NE(extension.find("'io.github.mousewright.Follow'"), std::string::npos);
  EXPECT_NE(extension.find("'(sssss)'"), std::string::npos);
  EXPECT_NE(extension.find("'WindowActivated'"), std::string::npos);
}

}  // namespace
}  // namespace mw
