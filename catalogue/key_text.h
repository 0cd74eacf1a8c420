#pragma once
// Keys and shortcuts as people type them in scripts: a key is named in English words ("a",
// "f5", "page-up", "backslash", "left-ctrl", "num-enter"); the names earlier versions printed
// ("page_up", "xiexian", "lctrl") and a few common words ("ctrl", "esc") are taken as
// aliases. Letter case and '_' against '-' do not matter. A usage without a name of its own is
// written as 0xNN.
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

// The usage of a script name, an alias or 0xNN; nullopt for none of them.
std::optional<std::uint8_t> UsageFromScriptName(std::string_view name);
// "unknown key ..." with the name it most likely meant, or where the names are listed.
std::string UnknownKey(std::string_view name);

// Every named usage with its script name, in usage order, for listings and completion.
struct NamedKey {
  std::uint8_t usage;
  std::string name;
  std::vector<std::string> aliases;
};
const std::vector<NamedKey>& NamedKeys();

// Shortcuts: the modifier bits (bit 0 Ctrl, 1 Shift, 2 Alt, 3 Win) as "ctrl+shift+alt+win+",
// in that order, then the key: "ctrl+shift+f5". A modifier key's name stands for its bit too
// ("lctrl+c", "left-ctrl+c", "super+d").
struct Shortcut {
  std::uint8_t modifiers = 0;
  std::uint8_t key = 0;
  bool operator==(const Shortcut&) const = default;
};
std::string ShortcutText(Shortcut shortcut);
Result<Shortcut> ParseShortcut(std::string_view text);

}  // namespace mw
