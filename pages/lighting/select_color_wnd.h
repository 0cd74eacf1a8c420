#pragma once
// The colour picker: a palette, a preview and red, green and blue fields. It edits only its
// own colour; the caller takes it when the dialog ends with OK.
#include <cstdint>

#include "platform/ui/ui.h"

namespace mw {

class CSelectColorWnd : public ui::DialogLogic {
 public:
  static constexpr const char* kLayout = "selectcolor.xml";
  explicit CSelectColorWnd(std::uint32_t argb) : color_(argb | 0xFF000000u) {}

  void Init(ui::Window& window) override;
  std::optional<int> OnNotify(const ui::Notification& n) override;
  std::uint32_t color() const { return color_; }  // ARGB, alpha 255

 private:
  void Show(bool palette_too);

  ui::Window* window_ = nullptr;
  std::uint32_t color_;
};

// Runs the picker over `owner`; the chosen ARGB colour, or nullopt when it was cancelled.
std::optional<std::uint32_t> PickColor(ui::Shell& shell, ui::Window* owner, std::uint32_t argb);

}  // namespace mw
