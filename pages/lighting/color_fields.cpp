/*
 * Converts between an ARGB colour and the red, green and blue text fields: it reads one field
 * clamped to a byte, shows all three components, and replaces one component of a colour.
 */
#include "pages/lighting/color_fields.h"

#include <algorithm>

namespace mw {

int TakeComponent(ui::Control& field) {
  const int value = LeadingInteger(field.text());
  const int clamped = std::clamp(value, 0, 255);
  if (clamped != value) field.set_text(std::to_string(clamped));
  return clamped;
}

void ShowComponents(ui::Window& window, std::uint32_t argb) {
  if (auto* r = window.Find("r_edit")) r->set_text(std::to_string((argb >> 16) & 0xFF));
  if (auto* g = window.Find("g_edit")) g->set_text(std::to_string((argb >> 8) & 0xFF));
  if (auto* b = window.Find("b_edit")) b->set_text(std::to_string(argb & 0xFF));
}

// Example: argb 0x00112233, field "g_edit", value 0x80 gives shift 8 and 0xFF118033; alpha is
// always forced to 0xFF, and any field name other than the red or green one replaces blue.
std::uint32_t WithComponent(std::uint32_t argb, const std::string& field, int value) {
  const int shift = field == "r_edit" ? 16 : field == "g_edit" ? 8 : 0;
  const std::uint32_t part = static_cast<std::uint32_t>(value & 0xFF) << shift;
  return 0xFF000000u | (argb & ~(0xFFu << shift) & 0x00FFFFFFu) | part;
}

}  // namespace mw
