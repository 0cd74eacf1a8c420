// Profiles that follow the window in front: which rule a window matches, the settle that lets
// Alt+Tab pass, and the rules in the store shared by processes, kept across renames and
// saying so when their profile is deleted.
#include "core/follow.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "catalogue/pointer_settings.h"
#include "platform/emulator/mouse_emulator.h"
#include "store/sqlite_db.h"
#include "store/store_db.h"
#include "tests/core_access.h"
#include "tests/test_support.h"

namespace mw {
namespace {

// Builds an X11 window from its class strings, its title and, optionally, its executable path;
// app_id stays empty.
FrontWindow X11(std::vector<std::string> classes, std::string title, std::string exe = {}) {
  FrontWindow w;
  w.classes = std::move(classes);
  w.title = std::move(title);
  w.exe = std::move(exe);
  return w;
}

// Builds a Wayland window known only by its app id and title, so it has no class list and no
// executable.
FrontWindow Wayland(std::string app_id, std::string title) {
  FrontWindow w;
  w.app_id = std::move(app_id);
  w.title = std::move(title);
  return w;
}

// Builds a rule; an empty app, exe or title means that match is not used, as the cases below show.
FollowRule Match(std::string app, std::string exe, std::string title, std::int64_t profile = 0,
                 std::u16string profile_name = {}, bool enabled = true) {
  FollowRule r;
  r.app = std::move(app);
  r.exe = std::move(exe);
  r.title = std::move(title);
  r.profile = profile;
  r.profile_name = std::move(profile_name);
  r.enabled = enabled;
  return r;
}

// Each case pairs a rule with a window and whether it must match. Class and instance strings and
// the Wayland app id match in any letter case. The executable matches by its file name or its
// whole path, and the title matches as a substring in any letter case.
TEST(FollowRules, WhatARuleMatches) {
  struct Case {
    FollowRule rule;
    FrontWindow window;
    bool matches;
  };
  const FrontWindow firefox_x11 = X11({"Navigator", "firefox"}, "Inbox - Mail", "/usr/lib/firefox/firefox");
  const FrontWindow firefox_wl = Wayland("org.mozilla.firefox", "Inbox - Mail");
  const Case cases[] = {
      {Match("firefox", "", ""), firefox_x11, true},               // the class, either string
      {Match("NAVIGATOR", "", ""), firefox_x11, true},             // the instance, any letter case
      {Match("firefox", "", ""), firefox_wl, false},               // an app id is compared whole
      {Match("org.mozilla.Firefox", "", ""), firefox_wl, true},
      {Match("", "firefox", ""), firefox_x11, true},               // the file name
      {Match("", "/usr/lib/firefox/firefox", ""), firefox_x11, true},
      {Match("", "/usr/bin/firefox", ""), firefox_x11, false},     // a path is compared whole
      {Match("", "fire", ""), firefox_x11, false},
      {Match("", "firefox", ""), firefox_wl, false},               // no executable known
      {Match("", "", "inbox"), firefox_wl, true},                // contained, any letter case
      {Match("", "", "Outbox"), firefox_wl, false},
      {Match("firefox", "", "Inbox"), firefox_x11, true},  // every match given must hold
      {Match("firefox", "", "Outbox"), firefox_x11, false},
      {Match("", "", ""), firefox_x11, false},                              // a rule without matches matches nothing
  };
  // A failing case is named by the rule's description and the window title.
  for (const Case& c : cases)
    EXPECT_EQ(RuleMatches(c.rule, c.window), c.matches) << DescribeRule(c.rule) << " on " << c.window.title;
}

// Rules are tried in order and disabled ones are skipped. Rule 0 names the same app but is off, so
// rule 1 wins with profile 3, not 7.
TEST(FollowRules, TheFirstRuleOnThatMatchesWinsElseTheFallback) {
  FollowRules rules;
  rules.rules = {Match("game", "", "", 7, u"Off", false),
                 Match("game", "", "", 3, u"Game", true),
                 Match("", "", "game", 4, u"Other", true)};
  FollowChoice c = ChooseProfile(rules, Wayland("game", "a game"));
  EXPECT_EQ(c.rule, 1);
  EXPECT_EQ(c.profile, 3);
  c = ChooseProfile(rules, Wayland("editor", "notes"));
  // A rule index of -1 means no rule matched, and profile 0 means no switch.
  EXPECT_EQ(c.rule, -1);
  EXPECT_EQ(c.profile, 0) << "no fallback: the current profile stays";
  rules.fallback = 9;
  rules.fallback_name = u"Desk";
  EXPECT_EQ(ChooseProfile(rules, Wayland("editor", "notes")).profile, 9);
  // A deleted profile is said, and nothing switches to something else instead.
  rules.rules[1].profile = 0;
  // Profile 0 on a matched rule marks a deleted profile. The rule still wins and nothing switches,
  // while missing names the profile by its stored profile_name.
  c = ChooseProfile(rules, Wayland("game", "x"));
  EXPECT_EQ(c.rule, 1);
  EXPECT_EQ(c.profile, 0);
  EXPECT_NE(c.missing.find("Game"), std::string::npos) << c.missing;
}

// A window is this program's own when its X11 class or instance, its Wayland app id or its process
// id says so. A class that only starts with the name does not count, and neither does the name in
// a title.
TEST(FollowRules, ThisProgramsWindowsAreNoApplicationToFollow) {
  FrontWindow self;
  // The test process's own pid marks a window of this very process.
  self.pid = ::getpid();
  const std::pair<FrontWindow, bool> cases[] = {
      {X11({"mousewright", "Mousewright"}, "Mousewright"), true},  // the window on X11 (another process: mwctl)
      {Wayland("io.github.mousewright.Mousewright", "Mousewright"), true},
      {self, true},
      {X11({"mousewrightish", "Other"}, ""), false},
      {Wayland("org.mozilla.firefox", "Mousewright — a page about it"), false},  // a title is no id
  };
  for (const auto& [window, ours] : cases) EXPECT_EQ(IsProgramWindow(window), ours) << window.app_id << window.title;
}

// Refused: a rule with no match, a newline in a value, a 100000-character value, and bytes that
// are not valid UTF-8. Non-ASCII text with valid encoding is accepted.
TEST(FollowRules, RulesThatCannotBeKeptAreRefused) {
  EXPECT_FALSE(CheckRule(Match("", "", "")));
  EXPECT_FALSE(CheckRule(Match("", "", "a\nb")));
  EXPECT_FALSE(CheckRule(Match(std::string(100000, 'a'), "", "")));
  EXPECT_FALSE(CheckRule(Match("", "\xff\xfe", "")));
  EXPECT_TRUE(CheckRule(Match("", "", "Ünïcode — title")));
}

// Times are passed in, so the test drives the clock itself.
TEST(FollowSettle, OnlyTheWindowInFrontWhenTheChangesStopIsActedOn) {
  using namespace std::chrono_literals;
  FollowSettle settle(500ms);
  // The start is a time point 10 s after the clock's epoch.
  const auto t0 = FollowSettle::Clock::time_point{} + 10s;
  EXPECT_FALSE(settle.Due());
  // Alt+Tab through five windows, 100 ms apart.
  for (int i = 0; i < 5; ++i) settle.WindowChanged(Wayland("app" + std::to_string(i), ""), t0 + i * 100ms);
  // The last change came at t0 + 400 ms, so with a 500 ms settle it is due at t0 + 900 ms, not 1
  // ms before.
  EXPECT_FALSE(settle.Take(t0 + 899ms)) << "the settle restarts with each change";
  const auto taken = settle.Take(t0 + 900ms);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->app_id, "app4");
  EXPECT_FALSE(settle.Take(t0 + 2s)) << "acted on once";
  // Paused: nothing is due; resuming acts on the window in front then, at once.
  settle.SetPaused(true, t0 + 2s);
  // A change while paused is still recorded as the window in front.
  settle.WindowChanged(Wayland("paused", ""), t0 + 3s);
  EXPECT_FALSE(settle.Due());
  EXPECT_FALSE(settle.Take(t0 + 5s));
  settle.SetPaused(false, t0 + 6s);
  // A Take at the same instant as the resume already yields the window, with no settle wait.
  const auto resumed = settle.Take(t0 + 6s);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->app_id, "paused");
}

// Each test gets a fresh folder and a core on it with two profiles added after the first one, so
// Browser is at 1 and Game at 2. Another opens a second core on the same folder, acting as a
// second program.
class RulesInTheStore : public ::testing::Test {
 protected:
  RulesInTheStore() : core(test::OpenTestCore(dir.path(), test::ShippedSettings())) {
    EXPECT_TRUE(core->AddProfile(u"Browser"));
    EXPECT_TRUE(core->AddProfile(u"Game"));
  }
  std::unique_ptr<AppCore> Another() { return test::OpenTestCore(dir.path(), test::ShippedSettings()); }
  test::TempDir dir;
  std::unique_ptr<AppCore> core;
};

TEST_F(RulesInTheStore, RulesAreSharedKeptAcrossRenamesAndSayADeletedProfile) {
  // A profile is named by its name or by its number as text. The third argument puts the rule at
  // position 0, ahead of the firefox rule.
  ASSERT_TRUE(core->AddRule(Match("firefox", "", ""), "Browser"));
  ASSERT_TRUE(core->AddRule(Match("", "steam", ""), "2", 0));
  // SetFallback finds the profile without regard to letter case, so browser names Browser.
  ASSERT_TRUE(core->SetFallback("browser"));
  auto other = Another();
  auto seen = other->Rules();
  ASSERT_TRUE(seen);
  ASSERT_EQ(seen->rules.size(), 2u);
  EXPECT_EQ(seen->rules[0].exe, "steam");
  EXPECT_EQ(seen->rules[0].profile_name, u"Game");
  EXPECT_EQ(seen->fallback_name, u"Browser");
  // Renamed by another program: the rules follow the profile, not its name or place.
  ASSERT_TRUE(other->RenameProfile(1, u"Web"));
  // Deleting profile 0 moves Browser to 0 and Game to 1, yet the rules read afterwards still point
  // at the renamed profile.
  ASSERT_TRUE(other->DeleteProfile(0));
  seen = core->Rules();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->rules[1].profile_name, u"Web");
  EXPECT_EQ(seen->fallback_name, u"Web");
  // core reloads first, so its view of the profiles includes the other program's deletion before
  // it deletes by index.
  ASSERT_TRUE(core->ReloadIfChanged());
  ASSERT_TRUE(core->DeleteProfile(1));  // Game (after the deletion above, at 1)
  seen = core->Rules();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->rules[0].profile, 0);
  EXPECT_EQ(seen->rules[0].profile_name, u"Game") << "a deleted profile is said by its last name";
  // DescribeRule marks a rule whose profile is gone as deleted.
  EXPECT_NE(DescribeRule(seen->rules[0]).find("(deleted)"), std::string::npos);
}

// The other program adds a rule after core last read the rules. Each change by core must apply to
// the rules as they are now stored, so index 1 means the other program's rule.
TEST_F(RulesInTheStore, ChangesAreCheckedOnTheRulesAsStoredThen) {
  ASSERT_TRUE(core->AddRule(Match("a", "", ""), "Browser"));
  auto other = Another();
  ASSERT_TRUE(other->AddRule(Match("b", "", ""), "Game"));  // core's view of the rules is older now
  ASSERT_TRUE(core->MoveRule(1, 0));                  // the rule the other program added
  ASSERT_TRUE(core->EnableRule(1, false));
  auto seen = other->Rules();
  ASSERT_TRUE(seen);
  ASSERT_EQ(seen->rules.size(), 2u);
  EXPECT_EQ(seen->rules[0].app, "b");
  EXPECT_FALSE(seen->rules[1].enabled);
  // Each change is refused: an index past the end, a move to position 5 with two rules, a negative
  // index, an unknown profile name, an insert position past the end, a rule with no match, and a
  // fallback to an unknown profile.
  for (const auto& change : std::vector<std::function<Status()>>{
           [&] { return core->RemoveRule(2); }, [&] { return core->MoveRule(0, 5); }, [&] { return core->EnableRule(-1, true); },
           [&] { return core->AddRule(Match("c", "", ""), "Nobody"); }, [&] { return core->AddRule(Match("c", "", ""), "Game", 3); },
           [&] { return core->AddRule(Match("", "", ""), "Game"); }, [&] { return core->SetFallback("Nobody"); }})
    EXPECT_FALSE(change());
  auto after = core->Rules();
  ASSERT_TRUE(after);
  // The rules read after the refusals equal those read before, so no refused change wrote
  // anything.
  EXPECT_EQ(*after, *seen) << "a refused change changes nothing";
}

TEST_F(RulesInTheStore, AStoreMadeBeforeRulesWereUsedTakesThem) {
  // The store as earlier versions made it: the rules table without its last two columns.
  {
    auto db = Database::Open(dir.path() / "Data" / StoreDb::kFileName, Database::Mode::kReadWrite);
    ASSERT_TRUE(db);
    // Dropping the two columns gives the rules table the older shape inside the store's database
    // file.
    ASSERT_TRUE(db->Exec("ALTER TABLE rules DROP COLUMN enabled"));
    ASSERT_TRUE(db->Exec("ALTER TABLE rules DROP COLUMN profile_name"));
  }
  // A core opened on the older table reads no rules and can still add one, and the rule it added
  // reads back as enabled.
  auto old = Another();
  auto none = old->Rules();
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->rules.empty());
  ASSERT_TRUE(old->AddRule(Match("", "", "x"), "Game"));
  auto seen = core->Rules();
  ASSERT_TRUE(seen) << seen.error();
  ASSERT_EQ(seen->rules.size(), 1u);
  EXPECT_TRUE(seen->rules[0].enabled);
}

TEST_F(RulesInTheStore, AFallbackWrittenByHandIsShownAsGoneAndCanBeSetAgain) {
  {
    auto db = Database::Open(dir.path() / "Data" / StoreDb::kFileName, Database::Mode::kReadWrite);
    ASSERT_TRUE(db);
    // The fallback row holds only a name, with no profile number, so it reads back as profile 0.
    ASSERT_TRUE(db->Exec("INSERT INTO meta (key, value) VALUES ('follow_fallback', 'Game')"));
  }
  auto seen = core->Rules();
  ASSERT_TRUE(seen) << seen.error();
  ASSERT_TRUE(seen->fallback);
  EXPECT_EQ(*seen->fallback, 0);
  EXPECT_EQ(ChooseProfile(*seen, Wayland("any", "")).profile, 0) << "nothing switches to a profile that is not there";
  // nullopt clears the fallback altogether.
  ASSERT_TRUE(core->SetFallback(std::nullopt));
  seen = core->Rules();
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->fallback);
}

// Every pointer setting reports success without touching the system, so FollowWindow can apply a
// profile here.
class FakePointer final : public PointerSystem {
 public:
  bool SetDoubleClickTime(int) override { return true; }
  bool SetAcceleration(bool) override { return true; }
  bool SetSpeed(int) override { return true; }
  bool SetWheelScrollLines(int) override { return true; }
};

TEST_F(RulesInTheStore, FollowingAWindowMakesItsProfileCurrentAndWritesItOnce) {
  ASSERT_TRUE(core->AddRule(Match("game", "", ""), "Game"));
  {
    // The core is reopened with history on, an emulated mouse and a sleep that returns at once.
    // This lets the profile be written to a device with no waiting.
    CoreOptions options;
    options.dir = dir.path();
    options.settings = test::ShippedSettings();
    options.history = true;
    options.bridge = std::make_unique<MouseEmulator>();
    options.sleep = [](std::chrono::milliseconds) {};
    auto opened = AppCore::Open(std::move(options));
    ASSERT_TRUE(opened);
    core = std::move(*opened);
    ASSERT_TRUE(core->OpenDevice());
  }
  FakePointer pointer;
  // The next undo number is noted to show that following a window leaves the history untouched.
  const std::uint64_t undo = core->NextUndo();
  auto followed = core->FollowWindow(Wayland("game", ""), pointer);
  ASSERT_TRUE(followed) << followed.error();
  // switched means the current profile changed, and applied means the profile was written to the
  // mouse.
  EXPECT_TRUE(followed->switched);
  EXPECT_TRUE(followed->applied);
  EXPECT_EQ(core->store().current_profile(), 2);
  EXPECT_EQ(Another()->store().current_profile(), 2) << "saved for every program";
  // Already current and written: nothing more goes to the mouse.
  followed = core->FollowWindow(Wayland("game", ""), pointer);
  ASSERT_TRUE(followed);
  EXPECT_FALSE(followed->switched);
  EXPECT_FALSE(followed->applied);
  // No rule and no fallback: the profile stays.
  followed = core->FollowWindow(Wayland("editor", ""), pointer);
  ASSERT_TRUE(followed);
  EXPECT_FALSE(followed->switched);
  EXPECT_EQ(core->store().current_profile(), 2);
  EXPECT_EQ(core->NextUndo(), undo) << "a switch by the window in front is no step of the history";
}

// ClaimFollowing gives true to the first core and false to a second one while the first is alive.
// Destroying the first core releases the claim.
TEST_F(RulesInTheStore, OneProgramSwitchesAtATime) {
  auto first = core->ClaimFollowing();
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  auto other = Another();
  auto second = other->ClaimFollowing();
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  core.reset();  // the first one ends
  second = other->ClaimFollowing();
  ASSERT_TRUE(second);
  EXPECT_TRUE(*second);
}

}  // namespace
}  // namespace mw
