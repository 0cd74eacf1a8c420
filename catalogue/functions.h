#pragma once
// The functions a button slot can be given, one row each: the word people type for it, the
// stable internal name (the menu item, still taken as an alias), the caption's language key, the stored code, the mouse's 4-byte button entry, the
// parameters it takes and whether it counts as a left click. The button page, the
// captions, the encoder and mwctl all read this table.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace mw {

// What a function needs besides its code, and which dialog collects it.
enum class FunctionParam : std::uint8_t {
  kNone,
  kShortcut,   // shortcut_modifiers, shortcut_key
  kFireClick,  // fire_time, fire_delay
  kMacro,      // a macro of the library and repeat_mode
  kGun,        // a recoil pattern of the library, repeat_mode, gun_color
};

struct FunctionRow {
  std::uint8_t code;
  std::string_view word;         // English words, what mwctl prints and takes: "left-click"
  std::string_view name;         // menu item name; mwctl takes it too
  std::string_view caption_key;  // language key of the slot caption
  std::array<std::uint8_t, 4> bytes;
  FunctionParam param = FunctionParam::kNone;
  bool left_click = false;  // keeps the "one left click" rule satisfied
  bool in_menu = true;      // false: reaches a profile only through a template or an import
};

std::span<const FunctionRow> FunctionTable();
// The row of a stored code, or nullptr.
const FunctionRow* FindFunction(std::uint8_t code);
// The row of a word or an internal name (SameName), or nullptr.
const FunctionRow* FindFunction(std::string_view name);
// The code of a menu item; a name not in the table means "click".
std::uint8_t FunctionCodeOf(std::string_view item);
// The caption key of a stored code; codes outside the table show "click_text".
std::string_view CaptionKeyOf(std::uint8_t code);
bool CountsAsLeftClick(std::uint8_t code);

inline constexpr std::uint8_t kFunctionOff = 0;
inline constexpr std::uint8_t kFunctionClick = 1;
inline constexpr std::uint8_t kFunctionFireClick = 10;
inline constexpr std::uint8_t kFunctionShortcut = 21;
inline constexpr std::uint8_t kFunctionMacro = 22;
inline constexpr std::uint8_t kFunctionSendGun = 25;
inline constexpr std::uint8_t kFunctionModeSwitch = 26;
inline constexpr std::uint8_t kFunctionGun = 121;

}  // namespace mw
