/*
 * Converts between key usages and the words scripts use for them, and between shortcut text and a
 * pair of modifier bits and key. NamedKeys builds a list on first use: every usage 0..255 with a
 * non-empty caption key, named from kWords or from its hyphenated derived name, and given that
 * derived name and any kAliases entries as aliases. KeyScriptName, UsageFromScriptName and
 * UnknownKey all search that one list. ParseShortcut peels modifier words off the front with
 * ModifierBit, which resolves key names through UsageFromScriptName, and then reads what is left
 * as the key.
 */
#include "catalogue/key_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "catalogue/key_tables.h"
#include "config/text.h"

namespace mw {
namespace {

// Only ASCII A..Z are folded, so the result does not depend on the C locale; every other byte,
// UTF-8 included, passes through unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

// The name earlier versions derived from the caption key: "key_Page Up" is "page_up".
std::string DerivedName(int usage) {
  // A caption key without the "key_" prefix is kept whole; an empty caption key gives an empty
  // name, which BuildNamedKeys takes as "no such key".
  std::string_view key = KeyName(usage);
  if (key.starts_with("key_")) key.remove_prefix(4);
  std::string name = Lower(key);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

// The English words of the keys whose derived names are symbols, abbreviations or
// internals; every other key's word is its derived name with '-' for '_'.
struct KeyWord {
  std::uint8_t usage;
  std::string_view word;
};
// Searched linearly by usage, and only the first entry for a usage is used.
constexpr KeyWord kWords[] = {
    {41, "escape"}, {45, "minus"}, {46, "equal"}, {47, "left-bracket"}, {48, "right-bracket"},
    {49, "backslash"}, {50, "non-us-hash"}, {51, "semicolon"}, {52, "apostrophe"}, {53, "grave"},
    {54, "comma"}, {55, "period"}, {56, "slash"}, {57, "caps-lock"}, {70, "print-screen"},
    {84, "num-divide"}, {85, "num-multiply"}, {86, "num-minus"}, {87, "num-plus"}, {99, "num-period"},
    {100, "non-us-backslash"}, {101, "menu"}, {136, "kana"},
    {224, "left-ctrl"}, {225, "left-shift"}, {226, "left-alt"}, {227, "left-win"},
    {228, "right-ctrl"}, {229, "right-shift"}, {230, "right-alt"}, {231, "right-win"},
    {240, "left-button"}, {241, "right-button"}, {242, "middle-button"}, {243, "back-button"},
    {244, "forward-button"},
};

// Words people use for a key that is named otherwise.
constexpr KeyWord kAliases[] = {
    {40, "return"}, {76, "del"}, {73, "ins"}, {75, "pgup"}, {78, "pgdn"}, {224, "ctrl"}, {225, "shift"},
    {226, "alt"}, {227, "win"}, {227, "super"}, {231, "right-super"}, {227, "left-super"},
};

std::string Hyphenated(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// The taken check compares a candidate with every name and alias accepted so far, so a later usage
// never claims a word an earlier one holds. A usage whose main name is taken gets no entry at all,
// and one whose derived name alone is taken loses only that alias. kAliases words are appended
// without this check, and several may share a usage: 227 gets "win", "super" and "left-super".
std::vector<NamedKey> BuildNamedKeys() {
  std::vector<NamedKey> keys;
  const auto taken = [&](std::string_view name) {
    return std::any_of(keys.begin(), keys.end(), [&](const NamedKey& k) {
      return SameName(k.name, name) ||
             std::any_of(k.aliases.begin(), k.aliases.end(), [&](const std::string& a) { return SameName(a, name); });
    });
  };
  // The range runs through 240 and up, so the mouse pseudo-codes are listed whenever their caption
  // key exists.
  for (int usage = 0; usage < 256; ++usage) {
    const std::string derived = DerivedName(usage);
    if (derived.empty()) continue;
    const auto word = std::find_if(std::begin(kWords), std::end(kWords), [&](const KeyWord& w) { return w.usage == usage; });
    // Usage 41 takes "escape" from kWords; a key whose derived name is "page_up" becomes
    // "page-up".
    std::string name = word != std::end(kWords) ? std::string(word->word) : Hyphenated(derived);
    if (taken(name)) continue;  // the table names two keys "xiexian": the first keeps it
    NamedKey key{static_cast<std::uint8_t>(usage), std::move(name), {}};
    // The derived name becomes an alias only if SameName does not already match it with the main
    // name and no earlier key holds it.
    if (!SameName(key.name, derived) && !taken(derived)) key.aliases.push_back(derived);
    for (const KeyWord& a : kAliases)
      if (a.usage == usage) key.aliases.emplace_back(a.word);
    keys.push_back(std::move(key));
  }
  return keys;
}

// A modifier key named in a shortcut: ctrl, shift, alt, win or one of their keys' names.
std::optional<std::uint8_t> ModifierBit(std::string_view word) {
  constexpr std::array<std::string_view, 4> kBits = {"ctrl", "shift", "alt", "win"};
  for (std::size_t bit = 0; bit < kBits.size(); ++bit)
    if (SameName(word, kBits[bit])) return static_cast<std::uint8_t>(1u << bit);
  const auto usage = UsageFromScriptName(word);
  // Usages 224..231 are left Ctrl, Shift, Alt, Win and then the right ones, so (usage - 224) % 4
  // gives both sides the same bit: 229 gives 5 % 4 = 1, the Shift bit, and "0xe4" gives 4 % 4 = 0,
  // Ctrl.
  if (usage && *usage >= 224 && *usage <= 231) return static_cast<std::uint8_t>(1u << ((*usage - 224) % 4));
  return std::nullopt;
}

// Always two lowercase hex digits, so usage 10 gives "0x0a", the exact four-character form
// UsageFromScriptName reads back.
std::string Hex(std::uint8_t usage) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02x", usage);
  return buffer;
}

// Index order matches the bits ModifierBit returns, so ShortcutText writes modifiers in bit order.
constexpr std::array<std::string_view, 4> kModifierNames = {"ctrl", "shift", "alt", "win"};

}  // namespace

const std::vector<NamedKey>& NamedKeys() {
  // A function-local static, so the list is built once, on the first call, and the language makes
  // that initialisation thread-safe.
  static const std::vector<NamedKey> keys = BuildNamedKeys();
  return keys;
}

// A usage left out of the list falls back to 0xNN, which UsageFromScriptName accepts, so every
// output reads back.
std::string KeyScriptName(std::uint8_t usage) {
  for (const NamedKey& k : NamedKeys())
    if (k.usage == usage) return k.name;
  return Hex(usage);
}

std::optional<std::uint8_t> UsageFromScriptName(std::string_view name) {
  const std::string lower = Lower(name);
  for (const NamedKey& k : NamedKeys())
    if (SameName(k.name, lower) || std::any_of(k.aliases.begin(), k.aliases.end(), [&](const std::string& a) { return SameName(a, lower); }))
      return k.usage;
  // Only exactly "0x" plus two hex digits counts: "0x4" and "0x004" are refused, and two digits
  // cannot exceed 255, so the cast keeps the value.
  if (lower.size() == 4 && lower.starts_with("0x") && std::isxdigit(static_cast<unsigned char>(lower[2])) &&
      std::isxdigit(static_cast<unsigned char>(lower[3])))
    return static_cast<std::uint8_t>(std::stoi(lower.substr(2), nullptr, 16));
  return std::nullopt;
}

std::string UnknownKey(std::string_view name) {
  std::vector<std::string> names;
  for (const NamedKey& k : NamedKeys()) names.push_back(k.name);
  const std::string suggestion = DidYouMean(name, names);
  // The suggestion from DidYouMean is appended as returned; when it is empty, the message points
  // to the key listing instead.
  return "unknown key \"" + std::string(name) + "\"" + (suggestion.empty() ? " (`mwctl keys` lists the names)" : suggestion);
}

std::string ShortcutText(Shortcut shortcut) {
  std::string text;
  for (std::size_t bit = 0; bit < kModifierNames.size(); ++bit)
    if (shortcut.modifiers & (1u << bit)) text.append(kModifierNames[bit]).append("+");
  // Modifiers 0b0101 with F5 as the key give "ctrl+alt+" followed by the key's script name.
  return text + KeyScriptName(shortcut.key);
}

Result<Shortcut> ParseShortcut(std::string_view text) {
  Shortcut shortcut;
  std::string_view rest = text;
  for (;;) {
    const auto plus = rest.find('+');
    if (plus == std::string_view::npos || plus == 0) break;  // "num_+" and "+" end in the key
    const std::string word = Lower(rest.substr(0, plus));
    const auto bit = ModifierBit(word);
    // A word that is no modifier ends the list and leaves the rest, '+' included, as the key: in
    // "ctrl+num_+" the word "num_" is no modifier, so the key is "num_+".
    if (!bit) break;
    // Names that share a bit count as one: "ctrl+left-ctrl+c" sets bit 0 twice and is refused.
    if (shortcut.modifiers & *bit) return Error{"\"" + word + "\" is named twice in \"" + std::string(text) + "\""};
    shortcut.modifiers |= *bit;
    rest.remove_prefix(plus + 1);
  }
  // Reached for "ctrl+", whose last '+' leaves nothing behind it.
  if (rest.empty()) return Error{"\"" + std::string(text) + "\" names no key (for example ctrl+shift+f5)"};
  const auto key = UsageFromScriptName(rest);
  if (!key) return Error{UnknownKey(rest)};
  shortcut.key = *key;
  return shortcut;
}

}  // namespace mw
