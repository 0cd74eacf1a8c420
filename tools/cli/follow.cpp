/*
 * Carries out the `mwctl rule` verbs and the long-running `mwctl follow` loop. Each rule verb
 * parses its numbers with Number, hands the change to AppCore, and on success prints the whole
 * list again through RuleList. Follow opens a focus watcher and turns SIGINT and SIGTERM into a
 * descriptor, then polls both. Window changes go into a FollowSettle, and a window only counts
 * once the settle hands it back through Take. Before choosing and applying a profile for that
 * window, the loop claims following from AppCore, so only one program switches profiles at a time.
 */
#include "tools/cli/follow.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <cstdio>

#include "config/text.h"
#include "core/follow.h"
#include "platform/focus/focus_watcher.h"
#include "platform/pointer/gsettings_pointer.h"
#include "tools/cli/commands.h"
#include "core/fields.h"

namespace mw::cli {
namespace {

// Accepts only a whole, non-negative decimal: from_chars must use every character, so "3x" stops
// at 'x' and is refused. "-1" parses but fails n < 0. A value too big for int comes back with
// errc::result_out_of_range and is refused the same way. `what` only names the argument in the
// message.
Result<int> Number(const std::string& text, const char* what) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0)
    return Error{std::string(what) + " is a number from 0 (`mwctl rule list`), not " + Shown(text)};
  return n;
}

// Prints one line per rule, tab-separated as index, on or off, and the rule's description, and
// then a final `fallback` line. With --json it prints the single object from RulesJson instead.
int RuleList(Session& s, const Invocation& inv) {
  auto rules = s.core().Rules();
  if (!rules) return Refuse(rules.error());
  if (inv.Has("--json")) {
    std::printf("%s\n", RulesJson(*rules).c_str());
    return kExitOk;
  }
  for (std::size_t i = 0; i < rules->rules.size(); ++i) {
    const FollowRule& r = rules->rules[i];
    std::printf("%zu\t%s\t%s\n", i, r.enabled ? "on" : "off", Shown(DescribeRule(r)).c_str());
  }
  // Three cases: no fallback prints "keep"; a fallback whose id is 0 (its profile was deleted)
  // prints the stored name plus " (deleted)"; any other id prints the name alone.
  const std::string fallback = !rules->fallback       ? "keep"
                               : *rules->fallback == 0 ? ToUtf8(rules->fallback_name) + " (deleted)"
                                                       : ToUtf8(rules->fallback_name);
  std::printf("fallback\t%s\n", Shown(fallback).c_str());
  return kExitOk;
}

}  // namespace

// Builds the JSON by string concatenation, putting a comma before every rule after the first, with
// each rule's index equal to its place in the list. For two rules the array is
// `[{"index":0,...},{"index":1,...}]`. A rule whose profile id is 0 gets "profile_deleted":true,
// and the fallback is null when unset.
std::string RulesJson(const FollowRules& rules) {
  std::string out = "{\"rules\":[";
  for (std::size_t i = 0; i < rules.rules.size(); ++i) {
    const FollowRule& r = rules.rules[i];
    out += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i) + ",\"app\":" + JsonString(r.app) +
           ",\"exe\":" + JsonString(r.exe) + ",\"title\":" + JsonString(r.title) +
           ",\"profile\":" + JsonString(ToUtf8(r.profile_name)) + ",\"enabled\":" + (r.enabled ? "true" : "false") +
           (r.profile == 0 ? ",\"profile_deleted\":true" : "") + "}";
  }
  out += "],\"fallback\":";
  out += rules.fallback ? JsonString(ToUtf8(rules.fallback_name)) : "null";
  // The fallback_deleted flag only appears when a fallback is set and its id is 0, which is the
  // same test RuleList uses for " (deleted)".
  if (rules.fallback && *rules.fallback == 0) out += ",\"fallback_deleted\":true";
  return out + "}";
}

// Every verb except `list` stores its AppCore result in `done`. A refusal returns through Refuse
// with that error, and a success prints the updated list.
int RuleCommand(Session& s, const Invocation& inv, const std::string& verb) {
  if (verb == "list") return RuleList(s, inv);
  AppCore& core = s.core();
  const auto& a = inv.arguments;
  Status done;
  if (verb == "add") {
    FollowRule rule;
    rule.app = inv.Value("--app").value_or("");
    rule.exe = inv.Value("--exe").value_or("");
    rule.title = inv.Value("--title").value_or("");
    const auto profile = inv.Value("--profile");
    if (!profile) return Refuse("rule add needs --profile PROFILE: the profile the rule brings");
    std::optional<int> at;
    // --at is optional: when it is left out, `at` stays empty and AddRule receives nullopt. When
    // it is given, it must pass Number, so "-1" is refused before the core sees it.
    if (const auto place = inv.Value("--at")) {
      auto n = Number(*place, "--at");
      if (!n) return Refuse(n.error());
      at = *n;
    }
    done = core.AddRule(rule, *profile, at);
  } else if (verb == "remove" || verb == "enable" || verb == "disable" || verb == "move") {
    auto n = Number(a[0], "N");
    if (!n) return Refuse(n.error());
    if (verb == "remove") done = core.RemoveRule(*n);
    if (verb == "enable" || verb == "disable") done = core.EnableRule(*n, verb == "enable");
    if (verb == "move") {
      auto to = Number(a[1], "TO");
      if (!to) return Refuse(to.error());
      done = core.MoveRule(*n, *to);
    }
  } else if (verb == "fallback") {
    // The literal word "keep" clears the fallback; any other text goes to SetFallback as given.
    done = a[0] == "keep" ? core.SetFallback(std::nullopt) : core.SetFallback(a[0]);
  }
  if (!done) return Refuse(done.error());
  // Passes an empty Invocation rather than `inv`, so the options given to the change do not reach
  // the list that is printed after it.
  return RuleList(s, Invocation{});
}

namespace {

// Joins the window classes with commas, so {"a","B"} gives "a,B", and uses them only when the app
// id is empty. The title goes through JsonString, not Shown.
std::string Describe(const FrontWindow& w) {
  std::string classes;
  for (const std::string& c : w.classes) classes += (classes.empty() ? "" : ",") + c;
  return "app " + Shown(w.app_id.empty() ? classes : w.app_id) + ", exe " + Shown(w.exe.empty() ? "(unknown)" : w.exe) +
         ", title " + JsonString(w.title);
}

}  // namespace

int Follow(Session& s, const Invocation& inv) {
  const bool verbose = inv.Has("--verbose");
  FocusWatcherChoice choice = OpenFocusWatcher();
  if (!choice.watcher) return Refuse(choice.why_none);
  FocusWatcher& watcher = *choice.watcher;
  // SIGINT and SIGTERM become a descriptor: the loop ends at once, between two steps.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // The signals must be blocked before signalfd, or their default action would end the process
  // before the descriptor could report them.
  if (::sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) return Refuse("cannot take SIGINT and SIGTERM");
  const int signals = ::signalfd(-1, &stop, SFD_CLOEXEC);
  if (signals < 0) return Refuse("cannot take SIGINT and SIGTERM");
  AppCore& core = s.core();
  // A device that cannot be opened only produces a note; rules still make profiles current, and
  // the apply step is skipped later while no mouse is connected.
  if (auto link = core.OpenDevice(); !link) std::fprintf(stderr, "mwctl: note: %s; profiles are still chosen\n", link.error().c_str());
  GSettingsPointer pointer;
  FollowSettle settle;
  bool waiting_said = false;
  std::fprintf(stderr, "mwctl: following the window in front: %s\n", watcher.name().c_str());
  // The first pass skips poll, so events the watcher already holds are dispatched at once instead
  // of waiting for new input.
  for (bool first = true;; first = false) {
    if (!first) {
      int timeout = -1;
      // With nothing settling, poll waits without limit (-1). With a due time, the wait is rounded
      // up to whole milliseconds so poll does not wake early: 120.3 ms left gives 121. A time
      // already past gives 0.
      if (const auto due = settle.Due()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - FollowSettle::Clock::now()).count();
        timeout = static_cast<int>(std::max<long long>(0, left));
      }
      pollfd fds[2] = {{watcher.fd(), POLLIN, 0}, {signals, POLLIN, 0}};
      // EINTR is not fatal: the loop falls through to Dispatch and Take as on any wake-up.
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return Refuse(std::string("poll failed: ") + std::strerror(errno));
      // Any readiness on the signal descriptor ends the loop with exit 0. The signal is not read;
      // both signals stay blocked.
      if (fds[1].revents) return kExitOk;
    }
    auto changed = watcher.Dispatch();
    if (!changed) return Refuse(changed.error());
    if (*changed) {
      if (verbose) std::printf("front: %s\n", Describe(**changed).c_str());
      settle.WindowChanged(**changed, FollowSettle::Clock::now());
    }
    // Take returns a window only once the settle delay after the last change has passed; until
    // then the loop goes back to poll.
    const auto window = settle.Take(FollowSettle::Clock::now());
    if (!window || IsProgramWindow(*window)) {  // the user works in the program's window
      std::fflush(stdout);
      continue;
    }
    // A false claim means another program holds following. The loop keeps waiting, and
    // waiting_said makes the notice appear only once.
    auto mine = core.ClaimFollowing();
    if (!mine) return Refuse(mine.error());
    if (!*mine) {
      if (!waiting_said) std::fprintf(stderr, "mwctl: another program switches profiles now; this one waits until it stops\n");
      waiting_said = true;
      continue;
    }
    // A failure to choose is reported and the loop goes on, so one bad window does not end
    // following.
    auto outcome = core.SelectForWindow(*window);
    if (!outcome) {
      std::fprintf(stderr, "mwctl: the profile could not be chosen: %s\n", outcome.error().c_str());
      continue;
    }
    if (!outcome->choice.missing.empty()) std::fprintf(stderr, "mwctl: note: %s\n", outcome->choice.missing.c_str());
    // Without a mouse the profile is chosen all the same; the mouse gets it from the next apply.
    const bool mouse = core.link() && core.link()->connected() == DeviceLink::kConnected;
    // A line is printed when the profile switched, or when an apply is due and a mouse is
    // connected. A switch without a mouse says it was not written.
    if (outcome->switched || (outcome->needs_apply && mouse)) {
      // A negative choice.rule means no rule matched, so the fallback chose the profile.
      const std::string by = outcome->choice.rule >= 0 ? "rule " + std::to_string(outcome->choice.rule) : "the fallback";
      std::printf("profile %s (%s)%s\n", Shown(ToUtf8(outcome->choice.profile_name)).c_str(), by.c_str(),
                  mouse ? "" : "; not written: no mouse is connected");
    }
    // The apply runs only with a connected mouse. A failure is reported on standard error and does
    // not end the loop.
    if (outcome->needs_apply && mouse) {
      const CoreApplyOutcome applied = core.Apply(pointer);
      if (!applied.ok()) std::fprintf(stderr, "mwctl: apply failed: %s\n", applied.device.detail.c_str());
    }
    std::fflush(stdout);
  }
}

}  // namespace mw::cli
