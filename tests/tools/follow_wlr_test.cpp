// Following the window in front under a real wlroots compositor (sway, headless): the watcher
// sees each window's app id and title and the focus through the foreign-toplevel management,
// and `mwctl follow` switches the profile by the rules and ends at once on SIGTERM.
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server-core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/focus/focus_watcher.h"
#include "platform/focus/window_facts.h"
#include "tests/test_support.h"
#include "tests/tools/focus_support.h"
#include "tests/tools/child_process.h"

namespace mw {
namespace {

using namespace std::chrono_literals;
using test::Child;
namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// sway on the headless backend, with a runtime folder of its own, and foot windows on it. Run
// as root, the test runs them as `nobody`, as a desktop runs: as a user.
class WlrDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      user_.uid = nobody ? nobody->pw_uid : 65534;
      user_.gid = nobody ? nobody->pw_gid : 65534;
    }
    user_.errors_to = (home_ / "log").string();
    runtime_ = home_ / "run";
    fs::permissions(home_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    if (user_.uid) {
      ASSERT_EQ(::chown(runtime_.c_str(), *user_.uid, user_.gid), 0);
    }
    std::ofstream(home_ / "config") << "xwayland disable\n";
    fs::permissions(home_ / "config", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
    sway_ = std::make_unique<Child>(
        std::vector<std::string>{"sway", "-c", (home_ / "config").string()},
        std::vector<std::string>{"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                                 "XDG_RUNTIME_DIR=" + runtime_.string(), "HOME=" + home_.path().string(),
                                 "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "SWAYSOCK"},
        user_);
    ASSERT_GT(sway_->pid(), 0);
    // Its Wayland socket and its IPC socket, once it made them.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (wayland_.empty() || swaysock_.empty()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "sway did not start (the package sway):\n" << Read(home_ / "log");
      ASSERT_EQ(sway_->Wait(20ms), -1) << "sway ended (the package sway):\n" << Read(home_ / "log");
      for (const auto& entry : fs::directory_iterator(runtime_)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("wayland-") && !name.ends_with(".lock")) wayland_ = name;
        if (name.starts_with("sway-ipc.")) swaysock_ = entry.path().string();
      }
    }
  }

  // A terminal window with this app id (and title; foot's own is "foot").
  void Window(const std::string& app_id, const std::string& title = {}) {
    std::vector<std::string> argv{"foot", "--app-id=" + app_id};
    if (!title.empty()) argv.push_back("--title=" + title);
    argv.insert(argv.end(), {"--", "sleep", "600"});
    windows_.push_back(std::make_unique<Child>(
        argv,
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_.string(), "WAYLAND_DISPLAY=" + wayland_,
                                 "HOME=" + home_.path().string(), "DISPLAY"},
        user_));
  }

  // A sway command, repeated until it succeeds (a new window takes a moment to show).
  bool Sway(const std::string& command) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    do {
      Child message({"swaymsg", command}, {"SWAYSOCK=" + swaysock_}, user_);
      if (message.Wait(5s) == 0) return true;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }


  test::TempDir home_;
  fs::path runtime_;
  Child::Options user_;
  std::string wayland_, swaysock_;
  // Declared after sway: the windows end first.
  std::unique_ptr<Child> sway_;
  std::vector<std::unique_ptr<Child>> windows_;
};

TEST_F(WlrDesktop, TheWatcherSeesEachWindowsAppIdTitleAndFocus) {
  auto opened = OpenWlrFocusWatcher((runtime_ / wayland_).string());
  ASSERT_TRUE(opened) << opened.error();
  FocusWatcher& watcher = **opened;
  auto first = watcher.Dispatch();
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(*first) << "no window yet";
  Window("alpha");
  auto seen = test::NextWindow(watcher);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->app_id, "alpha");
  EXPECT_EQ(seen->title, "foot");
  EXPECT_TRUE(seen->classes.empty() && seen->exe.empty() && seen->pid == 0) << "the protocol names no process";
  Window("beta", "Mail — Inbox");
  seen = test::NextWindow(watcher);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->app_id, "beta");
  EXPECT_EQ(seen->title, "Mail — Inbox");
  // The windows open now (to make a rule from one).
  std::vector<std::string> open;
  for (const FrontWindow& w : watcher.OpenWindows()) open.push_back(w.app_id);
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::string>{"alpha", "beta"}));
  // A watcher opened now gives the window in front at its first call, without waiting.
  auto later = OpenWlrFocusWatcher((runtime_ / wayland_).string());
  ASSERT_TRUE(later) << later.error();
  auto front = (*later)->Dispatch();
  ASSERT_TRUE(front && *front);
  EXPECT_EQ((*front)->app_id, "beta");
  ASSERT_TRUE(Sway("[app_id=\"alpha\"] focus"));
  seen = test::NextWindow(watcher);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->app_id, "alpha");
  // An empty workspace in front: no window, so nothing (the profile stays); back on the
  // windows, the one in front again.
  ASSERT_TRUE(Sway("workspace 2"));
  seen = test::NextWindow(watcher, 700ms);
  EXPECT_FALSE(seen) << seen->app_id;
  ASSERT_TRUE(Sway("workspace 1"));
  seen = test::NextWindow(watcher);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->app_id, "alpha");
  // The window in front closes: the other one comes to the front.
  windows_.front().reset();
  seen = test::NextWindow(watcher);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->app_id, "beta");
  // The compositor ends: the connection is lost, and Dispatch says so.
  EXPECT_EQ(sway_->Terminate(5s), 0);
  const auto end = std::chrono::steady_clock::now() + 5s;
  bool lost = false;
  while (!lost && std::chrono::steady_clock::now() < end) {
    pollfd p{watcher.fd(), POLLIN, 0};
    ::poll(&p, 1, 100);
    auto changed = watcher.Dispatch();
    if (!changed) {
      lost = true;
      EXPECT_NE(changed.error().find("connection to the Wayland compositor was lost"), std::string::npos) << changed.error();
    }
  }
  EXPECT_TRUE(lost);
}

TEST_F(WlrDesktop, MwctlFollowSwitchesByTheRulesAndEndsOnSigterm) {
  test::TempDir store;
  ASSERT_EQ(test::Mwctl(store.path(), "profile add Mail"), 0);
  ASSERT_EQ(test::Mwctl(store.path(), "profile add Shell"), 0);
  ASSERT_EQ(test::Mwctl(store.path(), "rule add --app beta --title inbox --profile Mail"), 0);
  ASSERT_EQ(test::Mwctl(store.path(), "rule add --app alpha --profile Shell"), 0);
  Window("alpha");
  Window("beta", "Mail — Inbox");
  ASSERT_TRUE(Sway("[app_id=\"alpha\"] focus"));
  ASSERT_TRUE(Sway("[app_id=\"beta\"] focus"));
  Child follow({MWCTL_PATH, "--dir", store.path().string(), "--create", "follow"},
               {"WAYLAND_DISPLAY=" + wayland_, "XDG_RUNTIME_DIR=" + runtime_.string(), "DISPLAY",
                "MOUSEWRIGHT_DEVICE=emulator"});
  ASSERT_GT(follow.pid(), 0);
  // The window in front when it starts counts.
  EXPECT_EQ(follow.LineStarting("profile", 5s).value_or("(none)"), "profile Mail (rule 0)");
  ASSERT_TRUE(Sway("[app_id=\"alpha\"] focus"));
  EXPECT_EQ(follow.LineStarting("profile", 5s).value_or("(none)"), "profile Shell (rule 1)");
  ASSERT_TRUE(Sway("[app_id=\"beta\"] focus"));
  EXPECT_EQ(follow.LineStarting("profile", 5s).value_or("(none)"), "profile Mail (rule 0)");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(follow.Terminate(5s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "it ends at once";
}

// A Wayland compositor without the protocol: a bare libwayland server, offering nothing.
class BareCompositor {
 public:
  explicit BareCompositor(const fs::path& socket) : display_(wl_display_create()) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        wl_display_add_socket_fd(display_, fd) != 0) {
      ::close(fd);
      return;
    }
    loop_ = std::thread([this] {
      while (!stop_) {
        wl_event_loop_dispatch(wl_display_get_event_loop(display_), 50);
        wl_display_flush_clients(display_);
      }
    });
  }
  ~BareCompositor() {
    stop_ = true;
    if (loop_.joinable()) loop_.join();
    wl_display_destroy(display_);
  }
  bool listening() const { return loop_.joinable(); }

 private:
  wl_display* display_;
  std::atomic<bool> stop_{false};
  std::thread loop_;
};

TEST(WlrFocusWatcher, WhereTheCompositorLacksTheProtocolMwctlFollowSaysWhich) {
  test::TempDir runtime, store;
  BareCompositor compositor(runtime / "wayland-0");
  ASSERT_TRUE(compositor.listening());
  Child::Options quiet;
  quiet.errors_to = (runtime / "errors").string();
  Child follow({MWCTL_PATH, "--dir", store.path().string(), "--create", "follow"},
               {"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=" + runtime.path().string(), "XDG_CURRENT_DESKTOP=Bare",
                "DISPLAY", "MOUSEWRIGHT_DEVICE=emulator"},
               quiet);
  EXPECT_EQ(follow.Wait(5s), 1);
  const std::string errors = Read(runtime / "errors");
  EXPECT_NE(errors.find("cannot be seen on this Wayland desktop (Bare)"), std::string::npos) << errors;
  EXPECT_NE(errors.find("zwlr_foreign_toplevel_manager_v1"), std::string::npos) << errors;
}

// foot keeps titles to 2 KiB, so the cut at 4 KiB is shown on the text itself: never inside a
// character, of any length.
TEST(WlrFocusWatcher, TitlesAreCutPast4KiBAtACharactersStart) {
  const struct {
    std::size_t before;
    std::string last;
    std::size_t kept;
  } cases[] = {
      {4096, "", 4096},    {4096, "x", 4096},  {4094, "é", 4096}, {4095, "é", 4095},
      {4094, "€", 4094},   {4093, "€", 4096},  {4093, "😀", 4093}, {4095, "😀x", 4095},
  };
  for (const auto& c : cases) {
    const std::string title = std::string(c.before, 'x') + c.last;
    EXPECT_EQ(CutUtf8(title), title.substr(0, c.kept)) << c.before << " + " << c.last;
  }
}

}  // namespace
}  // namespace mw
