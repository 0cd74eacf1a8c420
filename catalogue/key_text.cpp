#include "catalogue/key_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "catalogue/key_tables.h"
#include "config/text.h"

namespace mw {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

std::string DerivedName(int usage) {
  std::string_view key = KeyName(usage);
  if (key.starts_with("key_")) key.remove_prefix(4);
  std::string name = Lower(key);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

std::string Hex(std::uint8_t usage) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02x", usage);
  return buffer;
}

std::vector<NamedKey> BuildNamedKeys() {
  std::vector<NamedKey> keys;
  for (int usage = 0; usage < 256; ++usage) {
    std::string name = DerivedName(usage);
    if (name.empty()) continue;
    const bool taken = std::any_of(keys.begin(), keys.end(), [&](const NamedKey& k) { return k.name == name; });
    if (!taken) keys.push_back({static_cast<std::uint8_t>(usage), std::move(name)});
  }
  return keys;
}

struct Modifier {
  std::uint8_t bit;
  std::string_view name;
};
constexpr std::array<Modifier, 4> kModifiers = {{{1, "ctrl"}, {2, "shift"}, {4, "alt"}, {8, "win"}}};

}  // namespace

const std::vector<NamedKey>& NamedKeys() {
  static const std::vector<NamedKey> keys = BuildNamedKeys();
  return keys;
}

std::string KeyScriptName(std::uint8_t usage) {
  for (const NamedKey& k : NamedKeys())
    if (k.usage == usage) return k.name;
  return Hex(usage);
}

std::optional<std::uint8_t> UsageFromScriptName(std::string_view name) {
  const std::string lower = Lower(name);
  for (const NamedKey& k : NamedKeys())
    if (k.name == lower) return k.usage;
  if (lower.size() == 4 && lower.starts_with("0x") && std::isxdigit(static_cast<unsigned char>(lower[2])) &&
      std::isxdigit(static_cast<unsigned char>(lower[3])))
    return static_cast<std::uint8_t>(std::stoi(lower.substr(2), nullptr, 16));
  return std::nullopt;
}

std::string ShortcutText(Shortcut shortcut) {
  std::string text;
  for (const Modifier& m : kModifiers)
    if (shortcut.modifiers & m.bit) text.append(m.name).append("+");
  return text + KeyScriptName(shortcut.key);
}

Result<Shortcut> ParseShortcut(std::string_view text) {
  Shortcut shortcut;
  std::string_view rest = text;
  for (;;) {
    const auto plus = rest.find('+');
    if (plus == std::string_view::npos || plus == 0) break;  // "num_+" and "+" end in the key
    const std::string word = Lower(rest.substr(0, plus));
    const auto m = std::find_if(kModifiers.begin(), kModifiers.end(), [&](const Modifier& x) { return x.name == word; });
    if (m == kModifiers.end()) break;
    if (shortcut.modifiers & m->bit) return Error{"\"" + word + "\" is named twice in \"" + std::string(text) + "\""};
    shortcut.modifiers |= m->bit;
    rest.remove_prefix(plus + 1);
  }
  if (rest.empty()) return Error{"\"" + std::string(text) + "\" names no key (for example ctrl+shift+f5)"};
  const auto key = UsageFromScriptName(rest);
  if (!key) return Error{"unknown key \"" + std::string(rest) + "\" (`mwctl keys` lists the names)"};
  shortcut.key = *key;
  return shortcut;
}

}  // namespace mw
