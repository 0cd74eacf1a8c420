#pragma once
// Macros and recoil patterns as small text files, so they can live in version control.
//
// A macro is one action a line, each waiting its delay before the next:
//   loop 3                 how often the macro plays (1..255; 1 when left out)
//   press a 10ms           a key or mouse button goes down (key names: key_text.h)
//   release a 10ms         ... and up again
//   move 5 -3 12ms         the pointer moves by dx dy (-127..127 each)
// A pattern is one bullet a line: `dx dy interval` (-127..127, -127..127, 10..1270 ms).
// Blank lines and text from '#' on are ignored. Errors name their line. Writing then
// reading gives back the same record; reading then writing gives the canonical text.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"
#include "config/result.h"

namespace mw {

// What a macro action and a pattern's bullet may hold: the text forms read these ranges and the
// editors clamp what is typed to them. A macro delay goes down to 0: recording keeps the
// keyboard's own timing (2 ms between keys is common), and a delay typed or read back from the
// text form must be what recording can make.
struct ValueRange {
  int low, high;
};
inline constexpr ValueRange kMacroDelayMs{0, 65535};
inline constexpr ValueRange kMacroLoops{1, 255};
inline constexpr ValueRange kMoveStep{-127, 127};
inline constexpr ValueRange kBulletIntervalMs{10, 1270};

struct MacroScript {
  std::uint16_t loop_count = 1;
  std::vector<MacroAction> actions;
};

Result<MacroScript> ParseMacroText(std::string_view text);
// Refuses an action that has no text form (a kind the editor never makes).
Result<std::string> MacroText(const MacroRecord& macro);
// Loop count and actions into a record; the slots behind the last action become zero.
void ApplyMacroScript(const MacroScript& script, MacroRecord& macro);

Result<std::vector<GunStep>> ParseGunText(std::string_view text);
std::string GunText(const GunRecord& gun);
// The first rows and the bullet count; the rows behind it keep their values, as in the editor.
void ApplyGunSteps(std::span<const GunStep> steps, GunRecord& gun);

}  // namespace mw
