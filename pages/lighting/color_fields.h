#pragma once
// The red, green and blue number fields that the lighting page and the colour picker share.
#include <cstdint>
#include <string>

#include "config/text.h"
#include "platform/ui/ui.h"

namespace mw {

// Reads a component field, clamps it to 0..255 and writes the clamped value back when it
// was out of range.
int TakeComponent(ui::Control& field);

// Shows the red, green and blue of an ARGB colour in the three fields of a window.
void ShowComponents(ui::Window& window, std::uint32_t argb);

// The ARGB colour with the component that `field` ("r_edit", "g_edit", "b_edit") names replaced.
std::uint32_t WithComponent(std::uint32_t argb, const std::string& field, int value);

}  // namespace mw
