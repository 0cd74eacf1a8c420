#pragma once
#include <cstdint>

namespace mw {

// Function codes of a button binding that link to a library item.
inline constexpr std::uint8_t kFunctionMacro = 22;
inline constexpr std::uint8_t kFunctionGun = 121;

}  // namespace mw
