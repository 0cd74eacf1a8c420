#pragma once
#include <array>
#include <cstdint>

namespace mw {

// Stored colours are R + 256*G + 65536*B; controls use 0xAARRGGBB.
constexpr std::uint32_t StoredFromArgb(std::uint32_t argb) {
  return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}
constexpr std::uint32_t ArgbFromStored(std::uint32_t stored) {
  return 0xFF000000u | ((stored & 0xFF) << 16) | (stored & 0xFF00) | ((stored >> 16) & 0xFF);
}
constexpr std::uint32_t StoredFromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return r | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16);
}

// Default colours of the DPI levels and of the lighting cycle, stored form.
inline constexpr std::array<std::uint32_t, 8> kDefaultLevelColors = {
    StoredFromRgb(255, 0, 0),   StoredFromRgb(0, 255, 0),   StoredFromRgb(0, 0, 255),
    StoredFromRgb(255, 255, 0), StoredFromRgb(255, 0, 255), StoredFromRgb(0, 255, 255),
    StoredFromRgb(255, 128, 0), StoredFromRgb(255, 255, 255)};

}  // namespace mw
