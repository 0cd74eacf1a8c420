#pragma once
// Profiles that follow the application in front: which rule a window matches, and the settle
// that keeps Alt+Tab through windows from writing to the mouse. The watchers that see the
// window in front are the platform's (platform/focus); the switch itself is an AppCore
// operation (AppCore::FollowWindow).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/front_window.h"
#include "config/result.h"
#include "store/store_types.h"

namespace mw {

// What the rules want for a window.
struct FollowChoice {
  int rule = -1;              // the matching rule, -1 for the fallback
  std::int64_t profile = 0;   // the profile's row; 0: keep the current profile
  std::u16string profile_name;
  // The rule (or the fallback) names a deleted profile: what to tell the user; nothing switches.
  std::string missing;
};

// True when `rule` matches `window`: every text the rule gives matches, letter case aside for
// the app id and the title; an exe with a '/' is the whole path, else the file name.
bool RuleMatches(const FollowRule& rule, const FrontWindow& window);
// The first enabled rule that matches, else the fallback.
FollowChoice ChooseProfile(const FollowRules& rules, const FrontWindow& window);
// A window of this program (the window's X11 class "mousewright", its Wayland app id, or this
// process): no application to follow, and no switch while the user works in it.
bool IsProgramWindow(const FrontWindow& window);
// A rule as one line for people: `app firefox, title "Inbox" -> Browser`.
std::string DescribeRule(const FollowRule& rule);
// Checks a rule about to be added: at least one match, texts of one line and of a sane length.
Status CheckRule(const FollowRule& rule);

// The settle: each change of the window in front starts it again; the window in front when it
// has passed is the one acted on, once. Paused, nothing is acted on.
class FollowSettle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefault{500};
  explicit FollowSettle(std::chrono::milliseconds settle = kDefault) : settle_(settle) {}

  void WindowChanged(FrontWindow window, Clock::time_point now);
  // When the window in front should be acted on; none while nothing waits.
  std::optional<Clock::time_point> Due() const;
  // The window to act on once its settle has passed (then nothing waits any more).
  std::optional<FrontWindow> Take(Clock::time_point now);
  // Paused, changes are still noted; resuming acts on the window in front then.
  void SetPaused(bool paused, Clock::time_point now);
  bool paused() const { return paused_; }
  // The last window seen (for testing a rule against the window in front).
  const std::optional<FrontWindow>& front() const { return front_; }

 private:
  std::chrono::milliseconds settle_;
  std::optional<FrontWindow> front_;
  std::optional<Clock::time_point> due_;
  bool paused_ = false;
};

}  // namespace mw
