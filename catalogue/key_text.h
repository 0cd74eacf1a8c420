#pragma once
// Keys and shortcuts as people type them in scripts: a key is the caption key of its usage
// (key tables) without the "key_" prefix, lower case, spaces as '_' ("a", "f5", "page_up",
// "num_enter", "l_button"); a usage without a name of its own is written as 0xNN.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/result.h"

namespace mw {

// The script name of a usage; 0xNN when the name table has none for it, or when the name
// belongs to an earlier usage (the table names two keys "xiexian").
std::string KeyScriptName(std::uint8_t usage);

// The usage of a script name or of 0xNN (case does not matter); nullopt for neither.
std::optional<std::uint8_t> UsageFromScriptName(std::string_view name);

// Every named usage with its script name, in usage order, for listings and completion.
struct NamedKey {
  std::uint8_t usage;
  std::string name;
};
const std::vector<NamedKey>& NamedKeys();

// Shortcuts: the modifier bits (bit 0 Ctrl, 1 Shift, 2 Alt, 3 Win) as "ctrl+shift+alt+win+",
// in that order, then the key: "ctrl+shift+f5".
struct Shortcut {
  std::uint8_t modifiers = 0;
  std::uint8_t key = 0;
  bool operator==(const Shortcut&) const = default;
};
std::string ShortcutText(Shortcut shortcut);
Result<Shortcut> ParseShortcut(std::string_view text);

}  // namespace mw
