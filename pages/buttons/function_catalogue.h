#pragma once
// The functions a button slot can be given: menu item name, stored code, caption key.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mw {

struct FunctionEntry {
  std::uint8_t code;
  std::string_view item;  // the menu item name; the caption key is item + "_text"
};

std::span<const FunctionEntry> FunctionCatalogue();
// The code of a menu item (case-insensitive); a name not in the catalogue means "click".
std::uint8_t FunctionCodeOf(std::string_view item);
// The catalogue entry of a stored code, if it has one.
std::optional<FunctionEntry> FunctionOf(std::uint8_t code);
// The caption key of a stored code; codes outside the catalogue show "click_text".
std::string CaptionKeyOf(std::uint8_t code);

inline constexpr std::uint8_t kFunctionOff = 0;
inline constexpr std::uint8_t kFunctionClick = 1;
inline constexpr std::uint8_t kFunctionFireClick = 10;
inline constexpr std::uint8_t kFunctionShortcut = 21;
inline constexpr std::uint8_t kFunctionSendGun = 25;
inline constexpr std::uint8_t kFunctionModeSwitch = 26;

}  // namespace mw
