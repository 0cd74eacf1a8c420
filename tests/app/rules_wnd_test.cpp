// The rules dialog: rules made from an open window, reordered, switched off and removed, each
// saved at once through the core, never over another program's change; the test against the
// last window in front.
#include "app/rules_wnd.h"

#include <gtest/gtest.h>

#include "platform/ui/memory_ui.h"
#include "tests/core_access.h"
#include "tests/test_support.h"

namespace mw {
namespace {

using Send = std::function<std::optional<int>(ui::Notification)>;

// Fills only the three fields the dialog reads from a window. In the cases below, a window with
// X11 classes offers its last class ("firefox") as the app. A window with no classes offers the
// file name of its program path ("game.x86_64").
FrontWindow Window(std::vector<std::string> classes, std::string title, std::string exe) {
  FrontWindow w;
  w.classes = std::move(classes);
  w.title = std::move(title);
  w.exe = std::move(exe);
  return w;
}

// Members are built in declaration order, so dir exists before core opens its store in it. The two
// added profiles become profile_combo indexes 1 (Browser) and 2 (Game), as the first test's stored
// profile names show.
struct RulesDialogTest : ::testing::Test {
  RulesDialogTest() : core(test::OpenTestCore(dir.path(), test::ShippedSettings())) {
    shell.layout_dir = RES_DIR;
    EXPECT_TRUE(core->AddProfile(u"Browser"));
    EXPECT_TRUE(core->AddProfile(u"Game"));
  }
  // The watcher name is left empty whenever why_not_seen is given; the front-window test relies on
  // this to reach its "cannot see" text. The dialog shares this fixture's core, so its changes
  // land in the same folder that Stored reads.
  int Run(ui::MemoryShell::Driver drive, std::optional<FrontWindow> last_front = {}, std::string why_not_seen = {}) {
    CRulesWnd dialog(RulesDialogParts{
        .shell = shell,
        .core = *core,
        .open_windows = {Window({"Navigator", "firefox"}, "Inbox", "/usr/lib/firefox/firefox"),
                         Window({}, "", "/opt/game/game.x86_64")},
        .last_front = std::move(last_front),
        .watcher = why_not_seen.empty() ? "X11 (_NET_ACTIVE_WINDOW)" : "",
        .why_not_seen = why_not_seen,
        .paused = false,
        .set_paused = [this](bool p) { paused = p; },
    });
    // Queued before RunDialog is called, so the driver is in place when the dialog opens.
    shell.dialog_drivers.push_back(std::move(drive));
    return shell.RunDialog(nullptr, CRulesWnd::kLayout, dialog);
  }
  // A second core opened on the same folder reads what was written to disk, not what the dialog's
  // core holds in memory. On a read failure it records a failure and returns empty rules.
  FollowRules Stored() {
    auto rules = test::OpenTestCore(dir.path(), test::ShippedSettings())->Rules();
    EXPECT_TRUE(rules) << rules.error();
    return rules ? *rules : FollowRules{};
  }
  test::TempDir dir;
  std::unique_ptr<AppCore> core;
  ui::MemoryShell shell;
  std::optional<bool> paused;
};

TEST_F(RulesDialogTest, RulesAreMadeFromOpenWindowsAndEachChangeIsSavedAtOnce) {
  EXPECT_EQ(Run([&](ui::MemoryWindow& w, const Send& send) {
              // Three items: the two open windows plus the entry at index 0.
              ASSERT_EQ(w.At("pick_combo").item_count(), 3);
              EXPECT_EQ(w.At("pick_combo").item_text(1), "firefox \u2014 Inbox");
              EXPECT_FALSE(w.At("remove_btn").enabled()) << "nothing to remove yet";
              // An X11 window: its class; a window without one: its program file.
              send({"itemselect", "pick_combo", 1});
              EXPECT_EQ(w.At("app_edit").text(), "firefox");
              // The selection changes the control only; the add that follows reads it.
              w.At("profile_combo").select(1);
              send({"click", "add_btn", 0});
              EXPECT_EQ(w.At("app_edit").text(), "") << "the fields empty for the next rule";
              send({"itemselect", "pick_combo", 2});
              EXPECT_EQ(w.At("app_edit").text(), "");
              EXPECT_EQ(w.At("exe_edit").text(), "game.x86_64");
              w.At("title_edit").set_text("Match");
              w.At("profile_combo").select(2);
              send({"return", "title_edit", 0});  // Enter in a field adds the rule too
              ASSERT_EQ(w.At("rules_list").item_count(), 2);
              EXPECT_EQ(w.At("rules_list").item_text(1),
                        "rules_exe_text: game.x86_64 \u00b7 rules_title_contains_text: Match \u2192 Game");
              EXPECT_EQ(w.At("rules_list").selected(), 1) << "the rule just added";
              EXPECT_TRUE(w.At("up_btn").enabled());
              EXPECT_FALSE(w.At("down_btn").enabled()) << "the last rule goes no lower";
              // The Game rule moves from index 1 to 0, so it is stored first.
              send({"click", "up_btn", 0});
              EXPECT_EQ(w.At("rules_list").selected(), 0) << "the selection moves with the rule";
              // Switches off the selected rule, the Game rule just moved up, so
              // stored.rules[0].enabled is false.
              send({"click", "toggle_btn", 0});
              send({"itemselect", "fallback_combo", 2});  // Browser
              // Goes through set_paused, which the fixture records in paused.
              send({"selectchanged", "pause_checkbox", 1});
              send({"click", "close_btn", 0});
            }),
            0);
  // Read after the dialog closed; each change had already reached the store.
  FollowRules stored = Stored();
  ASSERT_EQ(stored.rules.size(), 2u);
  EXPECT_EQ(stored.rules[0].exe, "game.x86_64");
  EXPECT_FALSE(stored.rules[0].enabled);
  EXPECT_EQ(stored.rules[1].app, "firefox");
  EXPECT_EQ(stored.rules[1].profile_name, u"Browser");
  EXPECT_EQ(stored.fallback_name, u"Browser");
  EXPECT_EQ(paused, true);
  // Removed, and back to keeping the current profile.
  Run([&](ui::MemoryWindow& w, const Send& send) {
    EXPECT_EQ(w.At("rules_list").selected(), 0) << "the first rule, ready for the buttons";
    EXPECT_FALSE(w.At("up_btn").enabled());
    EXPECT_TRUE(w.At("down_btn").enabled());
    EXPECT_TRUE(w.At("remove_btn").enabled());
    // The control is selected and its notification sent, as a user's click does both.
    w.At("rules_list").select(1);
    send({"itemselect", "rules_list", 1});
    send({"click", "remove_btn", 0});
    EXPECT_EQ(w.At("rules_list").item_count(), 1);
    // Index 0 of fallback_combo clears the fallback, which is checked below.
    send({"itemselect", "fallback_combo", 0});
    send({"click", "exit_btn", 0});
  });
  stored = Stored();
  ASSERT_EQ(stored.rules.size(), 1u);
  EXPECT_FALSE(stored.fallback);
}

TEST_F(RulesDialogTest, ARuleWithoutAMatchIsRefusedAndAnotherProgramsChangeIsKept) {
  Run([&](ui::MemoryWindow& w, const Send& send) {
    // Both fields are empty, so the add is refused with one message and the list stays empty.
    send({"click", "add_btn", 0});
    EXPECT_EQ(w.At("rules_list").item_count(), 0);
    // Another program adds a rule while the dialog is open: this one's change keeps it.
    ASSERT_TRUE(test::OpenTestCore(dir.path(), test::ShippedSettings())
                    ->AddRule(FollowRule{.app = "other", .exe = {}, .title = {}, .profile = 0, .profile_name = {}, .enabled = true}, "1"));
    w.At("app_edit").set_text("mine");
    send({"click", "add_btn", 0});
    // The other program's rule shows up beside this one, and it is kept first in storage.
    EXPECT_EQ(w.At("rules_list").item_count(), 2);
    send({"click", "close_btn", 0});
  });
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text, "rules_needs_match_text");
  const FollowRules stored = Stored();
  ASSERT_EQ(stored.rules.size(), 2u);
  EXPECT_EQ(stored.rules[0].app, "other");
  EXPECT_EQ(stored.rules[1].app, "mine");
}

TEST_F(RulesDialogTest, TheTestSaysWhichRuleTheLastWindowInFrontMatches) {
  // Added before the dialog opens, so each case tests this one firefox rule.
  ASSERT_TRUE(core->AddRule(FollowRule{.app = "firefox", .exe = {}, .title = {}, .profile = 0, .profile_name = {}, .enabled = true}, "1"));
  struct Case {
    std::optional<FrontWindow> front;
    std::string why_not_seen;
    std::string front_text, watch_text;
  };
  const Case cases[] = {
      {Window({"Navigator", "firefox"}, "Inbox", ""), "", "rules_front_text\nrules_match_text", "rules_watch_text"},
      {Window({"xterm"}, "shell", ""), "", "rules_front_text\nrules_no_match_text", "rules_watch_text"},
      {std::nullopt, "no desktop", "rules_front_none_text", "rules_cannot_see_text"},
  };
  // Each case opens a fresh dialog with its own front window and reason.
  for (const Case& c : cases) {
    Run(
        [&](ui::MemoryWindow& w, const Send& send) {
          EXPECT_EQ(w.At("front_label").text(), c.front_text);
          EXPECT_EQ(w.At("watch_label").text(), c.watch_text);
          send({"click", "close_btn", 0});
        },
        c.front, c.why_not_seen);
  }
}

}  // namespace
}  // namespace mw
