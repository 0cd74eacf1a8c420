#pragma once
// The buttons of a set by their places on the mouse: slots N and N + 16 are the same button in
// the office and the game set. Each has the word mwctl names it by (button.left,
// button.game.dpi-up) and the language key of what the window calls it.
#include <array>
#include <string_view>

namespace mw {

struct ButtonPlace {
  std::string_view word;
  std::string_view caption_key;
};

inline constexpr std::array<ButtonPlace, 16> kButtonPlaces{{
    {"left", "place_left_text"},
    {"right", "place_right_text"},
    {"middle", "place_middle_text"},
    {"forward", "place_forward_text"},
    {"back", "place_back_text"},
    {"dpi-up", "place_dpi_up_text"},
    {"dpi-down", "place_dpi_down_text"},
    {"extra1", "place_extra1_text"},
    {"extra2", "place_extra2_text"},
    {"extra3", "place_extra3_text"},
    {"extra4", "place_extra4_text"},
    {"extra5", "place_extra5_text"},
    {"extra6", "place_extra6_text"},
    {"extra7", "place_extra7_text"},
    {"wheel-up", "place_wheel_up_text"},
    {"wheel-down", "place_wheel_down_text"},
}};

}  // namespace mw
