// Following the window in front on a real X server (Xvfb): the watcher sees the windows a
// window manager names in _NET_ACTIVE_WINDOW, and `mwctl follow` switches the profile by the
// rules, once per settle, and ends at once on SIGTERM.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/focus/focus_watcher.h"
#include "tests/test_support.h"
#include "tests/tools/focus_support.h"
#include "tests/tools/child_process.h"

namespace mw {
namespace {

using namespace std::chrono_literals;

using test::Child;

// Xvfb on a display of its own choosing, and windows on it. No window manager: the test names
// the window in front itself, as one would.
class X11Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::AnnouncingServer>(
        std::vector<std::string>{"Xvfb", "-displayfd", "{fd}", "-screen", "0", "320x240x24", "-nolisten", "tcp"});
    const auto number = server_->Line(std::chrono::seconds(20));
    ASSERT_TRUE(number) << "Xvfb did not start (the package xvfb)";
    display_ = ":" + *number;
    c_ = xcb_connect(display_.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c_));
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  void TearDown() override {
    if (c_) xcb_disconnect(c_);
    server_.reset();
  }

  xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return atom;
  }
  void SetTitle(xcb_window_t w, const std::string& title) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_flush(c_);
  }
  xcb_window_t Window(const std::string& instance, const std::string& klass, const std::string& title) {
    const xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::string classes = instance + '\0' + klass + '\0';
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(classes.size()), classes.data());
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    SetTitle(w, title);
    return w;
  }
  void Activate(xcb_window_t w) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
    xcb_flush(c_);
  }

  std::unique_ptr<test::AnnouncingServer> server_;
  std::string display_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

TEST_F(X11Desktop, TheWatcherSeesTheWindowInFrontItsClassTitleAndExecutable) {
  const xcb_window_t browser = Window("navigator", "Browser", "Inbox");
  const xcb_window_t game = Window("game", "Game", std::string("bad\ttitle\x01"));
  auto opened = OpenX11FocusWatcher(display_);
  ASSERT_TRUE(opened) << opened.error();
  FocusWatcher& watcher = **opened;
  auto first = watcher.Dispatch();
  ASSERT_TRUE(first);
  EXPECT_FALSE(*first) << "no window is in front yet";
  Activate(browser);
  auto seen = test::NextWindow(watcher);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->classes, (std::vector<std::string>{"navigator", "Browser"}));
  EXPECT_EQ(seen->title, "Inbox");
  EXPECT_EQ(seen->pid, ::getpid());
  EXPECT_EQ(seen->exe, std::filesystem::read_symlink("/proc/self/exe").string());
  // A title that changes (a browser's tab) is a change of the window in front.
  SetTitle(browser, std::string(100000, 'x'));
  seen = test::NextWindow(watcher);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->title.size(), 4096u) << "a title is read up to 4 KiB";
  Activate(game);
  seen = test::NextWindow(watcher);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->classes.back(), "Game");
  EXPECT_EQ(seen->title, "bad\ttitle\x01") << "what a window says is compared as it is";
  // The old window's title no longer counts.
  SetTitle(browser, "Other");
  Activate(game);  // the same window again: no change
  pollfd p{watcher.fd(), POLLIN, 0};
  ::poll(&p, 1, 300);
  auto none = watcher.Dispatch();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // The windows open now, as the window manager lists them (to make a rule from one).
  const xcb_window_t listed[] = {browser, game};
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, 2, listed);
  // A round trip: the server has made the change before the watcher, another client, asks.
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  const std::vector<FrontWindow> open = watcher.OpenWindows();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].classes.back(), "Browser");
  EXPECT_EQ(open[1].classes.back(), "Game");
}

TEST_F(X11Desktop, MwctlFollowSwitchesByTheRulesOncePerSettleAndEndsOnSigterm) {
  test::TempDir store;
  ASSERT_EQ(test::Mwctl(store.path(), "profile add Browser"), 0);
  ASSERT_EQ(test::Mwctl(store.path(), "profile add Game"), 0);
  ASSERT_EQ(test::Mwctl(store.path(), "rule add --app browser --profile Browser"), 0);
  ASSERT_EQ(test::Mwctl(store.path(), "rule add --app game --title Match --profile Game"), 0);
  const xcb_window_t browser = Window("navigator", "Browser", "Inbox");
  const xcb_window_t game = Window("game", "Game", "Match 1");
  const xcb_window_t other = Window("editor", "Editor", "notes");
  Child follow({MWCTL_PATH, "--dir", store.path().string(), "--create", "follow"},
               {"DISPLAY=" + display_, "MOUSEWRIGHT_DEVICE=emulator", "WAYLAND_DISPLAY="});
  ASSERT_GT(follow.pid(), 0);
  std::this_thread::sleep_for(300ms);  // it is watching
  Activate(game);
  EXPECT_EQ(follow.LineStarting("profile", 5s).value_or("(none)"), "profile Game (rule 1)");
  Activate(browser);
  EXPECT_EQ(follow.LineStarting("profile", 5s).value_or("(none)"), "profile Browser (rule 0)");
  // No rule and no fallback: the profile stays.
  Activate(other);
  EXPECT_FALSE(follow.LineStarting("profile", 1500ms));
  // Alt+Tab through windows: 50 activations in 5 s, ending on the game. It ends on the game's
  // profile after a handful of switches at most (one, unless the machine stalls past the settle).
  const xcb_window_t cycle[] = {browser, other, game};
  for (int i = 0; i < 50; ++i) {
    Activate(cycle[(i + 1) % 3]);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(cycle[50 % 3], game);
  std::vector<std::string> switches;
  while (auto line = follow.LineStarting("profile", 2s)) switches.push_back(*line);
  ASSERT_FALSE(switches.empty());
  EXPECT_LE(switches.size(), 3u);
  EXPECT_EQ(switches.back(), "profile Game (rule 1)");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(follow.Terminate(5s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "it ends at once";
  // The switch was saved for every program.
  FILE* list = ::popen(("MOUSEWRIGHT_DEVICE=emulator " + std::string(MWCTL_PATH) + " --dir " + store.path().string() + " --create" +
                        " profile list 2>/dev/null")
                           .c_str(),
                       "r");
  ASSERT_NE(list, nullptr);
  std::string listed;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, list)) listed += chunk;
  ::pclose(list);
  EXPECT_NE(listed.find("*2\tGame"), std::string::npos) << listed;
}

TEST_F(X11Desktop, OnlyOneProgramSwitches) {
  test::TempDir store;
  ASSERT_EQ(test::Mwctl(store.path(), "profile add Game"), 0);
  ASSERT_EQ(test::Mwctl(store.path(), "rule add --app game --profile Game"), 0);
  const xcb_window_t game = Window("game", "Game", "x");
  std::vector<std::unique_ptr<Child>> followers;
  for (int i = 0; i < 2; ++i)
    followers.push_back(std::make_unique<Child>(std::vector<std::string>{MWCTL_PATH, "--dir", store.path().string(), "--create", "follow"},
                                                std::vector<std::string>{"DISPLAY=" + display_, "MOUSEWRIGHT_DEVICE=emulator", "WAYLAND_DISPLAY="}));
  std::this_thread::sleep_for(300ms);
  Activate(game);
  int switched = 0;
  for (auto& f : followers) switched += f->LineStarting("profile", 2s).has_value();
  EXPECT_EQ(switched, 1);
}

}  // namespace
}  // namespace mw
