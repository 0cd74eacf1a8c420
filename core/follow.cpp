/*
 * Matches follow rules against the window in front, picks the profile to switch to, describes and
 * checks rules, and times the settle before a window counts. ChooseProfile runs RuleMatches over
 * the rules in order. FollowSettle keeps the latest window and its due time: WindowChanged pushes
 * the due time back, and Take hands the window out once.
 */
#include "core/follow.h"

#include <unistd.h>

#include <algorithm>

#include "config/text.h"

namespace mw {
namespace {

// ASCII only: every other byte, including each byte of a multi-byte UTF-8 character, compares as
// it is.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ContainsFolded(std::string_view text, std::string_view part) {
  // True when `part` occurs anywhere in `text`, ASCII letter case aside; RuleMatches never calls
  // it with an empty part.
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [](char x, char y) { return Lower(x) == Lower(y); }) != text.end();
}

std::string_view FileName(std::string_view path) {
  const auto slash = path.rfind('/');
  // A path with no '/' is its own file name; "/usr/bin/foo" gives "foo".
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A text quoted when it holds anything but letters, digits and . _ -.
std::string Quoted(std::string_view text) {
  // Besides the listed characters, '/' and any byte from 0x80 up also stay bare; an empty text is
  // always quoted, as "".
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '/' || static_cast<unsigned char>(c) >= 0x80;
  });
  if (plain) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool RuleMatches(const FollowRule& rule, const FrontWindow& window) {
  // A rule with nothing to match matches no window, rather than every window.
  if (rule.app.empty() && rule.exe.empty() && rule.title.empty()) return false;
  if (!rule.app.empty()) {
    const bool app = EqualsNoCase(rule.app, window.app_id) ||
                     std::any_of(window.classes.begin(), window.classes.end(), [&](const std::string& c) { return EqualsNoCase(rule.app, c); });
    if (!app) return false;
  }
  if (!rule.exe.empty()) {
    if (window.exe.empty()) return false;
    // Example: rule exe "firefox" matches window exe "/usr/lib/firefox/firefox" by file name,
    // while a rule exe "/usr/bin/firefox" must equal the whole path.
    const bool whole = rule.exe.find('/') != std::string::npos;
    if ((whole ? std::string_view(window.exe) : FileName(window.exe)) != rule.exe) return false;
  }
  return rule.title.empty() || ContainsFolded(window.title, rule.title);
}

FollowChoice ChooseProfile(const FollowRules& rules, const FrontWindow& window) {
  FollowChoice choice;
  for (std::size_t i = 0; i < rules.rules.size(); ++i) {
    const FollowRule& rule = rules.rules[i];
    // Rules are tried in order; the first enabled match wins even when its profile was deleted, so
    // the fallback is not tried then.
    if (!rule.enabled || !RuleMatches(rule, window)) continue;
    choice.rule = static_cast<int>(i);
    choice.profile = rule.profile;
    choice.profile_name = rule.profile_name;
    if (rule.profile == 0)
      choice.missing = "rule " + std::to_string(i) + " brings profile " + ToUtf8(rule.profile_name) +
                       ", which was deleted; the current profile stays";
    return choice;
  }
  // No rule matched: without a fallback the choice keeps rule -1 and profile 0, so nothing
  // switches.
  if (rules.fallback) {
    choice.profile = *rules.fallback;
    choice.profile_name = rules.fallback_name;
    if (*rules.fallback == 0)
      choice.missing = "the fallback profile " + ToUtf8(rules.fallback_name) + " was deleted; the current profile stays";
  }
  return choice;
}

bool IsProgramWindow(const FrontWindow& w) {
  if (w.pid == static_cast<std::int64_t>(::getpid())) return true;
  const auto ours = [](std::string_view id) { return EqualsNoCase(id, "mousewright") || id == MW_DESKTOP_ID; };
  return ours(w.app_id) || std::any_of(w.classes.begin(), w.classes.end(), [&](const std::string& c) { return ours(c); });
}

std::string DescribeRule(const FollowRule& rule) {
  std::string out;
  const auto add = [&](const char* what, const std::string& text) {
    if (!text.empty()) out += (out.empty() ? "" : ", ") + std::string(what) + " " + Quoted(text);
  };
  add("app", rule.app);
  add("exe", rule.exe);
  add("title", rule.title);
  out += " -> " + Quoted(ToUtf8(rule.profile_name));
  if (rule.profile == 0) out += " (deleted)";
  if (!rule.enabled) out += " (disabled)";
  return out;
}

Status CheckRule(const FollowRule& rule) {
  if (rule.app.empty() && rule.exe.empty() && rule.title.empty())
    return Error{"a rule needs something to match: an app id, an executable or a title"};
  constexpr std::size_t kLongest = 1024;
  for (const auto& [what, text] : {std::pair{"app id", &rule.app}, {"executable", &rule.exe}, {"title", &rule.title}}) {
    if (text->size() > kLongest) return Error{std::string("the ") + what + " is longer than 1024 bytes"};
    if (std::any_of(text->begin(), text->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
      return Error{std::string("the ") + what + " holds a control character"};
    // Text that is not valid UTF-8 does not come back unchanged from the round trip through
    // FromUtf8 and ToUtf8.
    if (ToUtf8(FromUtf8(*text)) != *text) return Error{std::string("the ") + what + " is not UTF-8 text"};
  }
  return {};
}

void FollowSettle::WindowChanged(FrontWindow window, Clock::time_point now) {
  // Each change replaces the waiting window and restarts the wait: with the 500 ms default,
  // changes at 0, 200 and 300 ms make it due at 800 ms, for the window seen at 300.
  front_ = std::move(window);
  due_ = now + settle_;
}

std::optional<FollowSettle::Clock::time_point> FollowSettle::Due() const {
  // While paused, the due time is kept but hidden, so no caller wakes for it.
  if (paused_) return std::nullopt;
  return due_;
}

std::optional<FrontWindow> FollowSettle::Take(Clock::time_point now) {
  if (paused_ || !due_ || now < *due_ || !front_) return std::nullopt;
  // Cleared so the same window is handed out only once; front_ stays for front().
  due_.reset();
  return front_;
}

void FollowSettle::SetPaused(bool paused, Clock::time_point now) {
  if (paused_ == paused) return;
  paused_ = paused;
  if (!paused && front_) due_ = now;  // the window in front now counts at once
}

}  // namespace mw
