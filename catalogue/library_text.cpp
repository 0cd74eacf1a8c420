/*
 * Reads and writes the text forms of macros and recoil patterns. EachLine splits the text into
 * lines and Words drops comments and blanks. A handler for each line (MacroLine, or the lambda in
 * ParseGunText) checks each word against the ValueRange limits through Number and Delay, so every
 * value a parse returns fits its record field. MacroText and GunText write records back as text,
 * and ApplyMacroScript and ApplyGunSteps copy parsed results into records. The loop flag in
 * ParseMacroText is the only state carried from line to line.
 */
#include "catalogue/library_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "catalogue/key_text.h"

namespace mw {
namespace {

// The code of a move action; key actions may not use it, and both MacroLine and MacroText keep the
// two kinds apart by it.
constexpr std::uint8_t kMoveCode = 0xF6;
constexpr std::uint8_t kKindMove = 0, kKindPress = 1, kKindRelease = 2;

// The words of one line, without its comment.
std::vector<std::string_view> Words(std::string_view line) {
  // Everything from the first '#' on is dropped before splitting, even a '#' inside a word; '\r'
  // counts as blank, so CRLF text reads the same as LF text.
  if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Calls f(line number, words) for each line that has any; stops at the first error.
template <class F>
Status EachLine(std::string_view text, F&& f) {
  // Every line is counted, blank ones too, so the number in an error matches the line an editor
  // shows. The last line is read even without a '\n', and a final '\n' adds no empty line.
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    const auto words = Words(line);
    if (words.empty()) continue;
    if (Status s = f(words); !s) return Error{"line " + std::to_string(number) + ": " + s.error()};
  }
  return {};
}

std::optional<long> Integer(std::string_view word) {
  long value = 0;
  // from_chars takes a leading '-' but no '+' or spaces, and the whole word must be used: "12x",
  // "+5", "" and values past the range of long are all refused.
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

Result<long> Number(std::string_view word, std::string_view what, long low, long high) {
  const auto value = Integer(word);
  if (!value)
    return Error{std::string(what) + " \"" + std::string(word) + "\" is not a whole number"};
  // Both bounds are inclusive, and the message gives the parsed value.
  if (*value < low || *value > high)
    return Error{std::string(what) + " " + std::to_string(*value) + " is outside " + std::to_string(low) + ".." +
                 std::to_string(high)};
  return *value;
}

// "10ms" (or a plain number, where the form allows one).
Result<long> Delay(std::string_view word, bool unit_required, long low, long high) {
  // "10ms" leaves "10"; without a required unit, "10" is taken too. A bare "ms" leaves nothing and
  // fails as not a whole number.
  std::string_view digits = word;
  if (digits.ends_with("ms"))
    digits.remove_suffix(2);
  else if (unit_required)
    return Error{"the delay \"" + std::string(word) + "\" needs its unit, as in 10ms"};
  return Number(digits, "the delay", low, high);
}

Status MacroLine(const std::vector<std::string_view>& w, MacroScript& script, bool& loop_seen) {
  std::string verb(w[0]);
  // Verbs are matched in any case: "Press" and "PRESS" are both press.
  std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (verb == "loop") {
    // loop_seen is kept apart from loop_count because the default of 1 cannot show whether a loop
    // line was written.
    if (loop_seen) return Error{"the loop count is given twice"};
    if (!script.actions.empty()) return Error{"the loop count goes before the first action"};
    if (w.size() != 2) return Error{"write the loop count as: loop N"};
    const auto n = Number(w[1], "the loop count", kMacroLoops.low, kMacroLoops.high);
    if (!n) return Error{n.error()};
    script.loop_count = static_cast<std::uint16_t>(*n);
    loop_seen = true;
    return {};
  }
  MacroAction action;
  if (verb == "press" || verb == "release") {
    if (w.size() < 2 || w.size() > 3) return Error{"write a key action as: " + verb + " KEY 10ms"};
    const auto key = UsageFromScriptName(w[1]);
    if (!key) return Error{UnknownKey(w[1])};
    // Refused even when given as a key name or as 0xf6, so a key action never carries the move
    // code.
    if (*key == kMoveCode) return Error{"0xf6 marks a mouse move; write it as: move DX DY 10ms"};
    action.code = *key;
    action.kind = verb == "press" ? kKindPress : kKindRelease;
  } else if (verb == "move") {
    if (w.size() < 3 || w.size() > 4) return Error{"write a mouse move as: move DX DY 10ms"};
    const auto dx = Number(w[1], "the move", kMoveStep.low, kMoveStep.high);
    if (!dx) return Error{dx.error()};
    const auto dy = Number(w[2], "the move", kMoveStep.low, kMoveStep.high);
    if (!dy) return Error{dy.error()};
    action.code = kMoveCode;
    action.kind = kKindMove;
    action.dx = static_cast<std::int32_t>(*dx);
    action.dy = static_cast<std::int32_t>(*dy);
  } else {
    return Error{"\"" + std::string(w[0]) + "\" is not an action (press, release, move or loop)"};
  }
  // The delay is the optional last word, and the word counts checked above allow at most one.
  const std::size_t delay_at = verb == "move" ? 3 : 2;
  long delay = 10;  // what the editor gives an action it inserts
  if (w.size() > delay_at) {
    const auto d = Delay(w[delay_at], true, kMacroDelayMs.low, kMacroDelayMs.high);
    if (!d) return Error{d.error()};
    delay = *d;
  }
  // Checked after the line has parsed, so a faulty line past the limit reports its own error.
  if (script.actions.size() == kMaxMacroActions)
    return Error{"a macro holds at most " + std::to_string(kMaxMacroActions) + " actions"};
  action.delay = static_cast<std::uint16_t>(delay);
  script.actions.push_back(action);
  return {};
}

}  // namespace

// Empty text, or text with only comments, gives loop 1 and no actions, with no error.
Result<MacroScript> ParseMacroText(std::string_view text) {
  MacroScript script;
  bool loop_seen = false;
  if (Status s = EachLine(text, [&](const auto& words) { return MacroLine(words, script, loop_seen); }); !s)
    return Error{s.error()};
  return script;
}

Result<std::string> MacroText(const MacroRecord& macro) {
  // The loop line is always written, even for 1.
  std::string text = "loop " + std::to_string(macro.loop_count) + "\n";
  // Clamped so that an action_count above the capacity never indexes past kMaxMacroActions.
  const std::size_t count = std::min<std::size_t>(macro.action_count, kMaxMacroActions);
  for (std::size_t i = 0; i < count; ++i) {
    const MacroAction& a = macro.actions[i];
    const std::string delay = " " + std::to_string(a.delay) + "ms\n";
    const bool is_move = a.kind == kKindMove && a.code == kMoveCode;
    // A key action that carries movement has no text form and is refused, so the movement is never
    // dropped without a word.
    const bool is_key = (a.kind == kKindPress || a.kind == kKindRelease) && a.code != kMoveCode && a.dx == 0 && a.dy == 0;
    if (is_move)
      text += "move " + std::to_string(a.dx) + " " + std::to_string(a.dy) + delay;
    else if (is_key)
      text += (a.kind == kKindPress ? "press " : "release ") + KeyScriptName(a.code) + delay;
    else
      return Error{"action " + std::to_string(i + 1) + " (kind " + std::to_string(a.kind) + ", code " +
                   std::to_string(a.code) + ") has no text form"};
  }
  return text;
}

void ApplyMacroScript(const MacroScript& script, MacroRecord& macro) {
  macro.loop_count = script.loop_count;
  macro.action_count = static_cast<std::uint16_t>(script.actions.size());
  // Every slot is zeroed first; ParseMacroText never returns more than kMaxMacroActions actions
  // for the copy.
  macro.actions = {};
  std::copy(script.actions.begin(), script.actions.end(), macro.actions.begin());
}

Result<std::vector<GunStep>> ParseGunText(std::string_view text) {
  std::vector<GunStep> steps;
  const Status s = EachLine(text, [&](const std::vector<std::string_view>& w) -> Status {
    if (w.size() != 3) return Error{"write a bullet as: DX DY INTERVAL"};
    const auto dx = Number(w[0], "the movement", kMoveStep.low, kMoveStep.high);
    if (!dx) return Error{dx.error()};
    const auto dy = Number(w[1], "the movement", kMoveStep.low, kMoveStep.high);
    if (!dy) return Error{dy.error()};
    // The unit is optional here, so "12 -3 100" and "12 -3 100ms" read alike; the error still
    // calls the value a delay.
    const auto interval = Delay(w[2], false, kBulletIntervalMs.low, kBulletIntervalMs.high);
    if (!interval) return Error{interval.error()};
    if (steps.size() == kMaxGunSteps)
      return Error{"a pattern holds at most " + std::to_string(kMaxGunSteps) + " bullets"};
    GunStep step;
    step.dx = static_cast<std::int32_t>(*dx);
    step.dy = static_cast<std::int32_t>(*dy);
    step.interval = static_cast<std::uint16_t>(*interval);
    steps.push_back(step);
    return {};
  });
  if (!s) return Error{s.error()};
  // Unlike a macro, an empty pattern is refused.
  if (steps.empty()) return Error{"a pattern needs at least one bullet (a line DX DY INTERVAL)"};
  return steps;
}

std::string GunText(const GunRecord& gun) {
  std::string text;
  const std::size_t count = std::min<std::size_t>(gun.bullet_count, kMaxGunSteps);
  for (std::size_t i = 0; i < count; ++i) {
    const GunStep& s = gun.steps[i];
    // The interval is written without "ms", which ParseGunText accepts because the unit is
    // optional there.
    text += std::to_string(s.dx) + " " + std::to_string(s.dy) + " " + std::to_string(s.interval) + "\n";
  }
  return text;
}

void ApplyGunSteps(std::span<const GunStep> steps, GunRecord& gun) {
  // Steps past kMaxGunSteps are dropped without an error.
  const std::size_t count = std::min(steps.size(), kMaxGunSteps);
  gun.bullet_count = static_cast<std::uint8_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    gun.steps[i].dx = steps[i].dx;
    gun.steps[i].dy = steps[i].dy;
    gun.steps[i].interval = steps[i].interval;
  }
}

}  // namespace mw
