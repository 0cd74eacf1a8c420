#pragma once
// The shortcut dialog: one key, captured while the key field has the focus, and any of the
// modifiers Ctrl, Shift, Alt, Win.
#include <array>
#include <cstdint>

#include "platform/input/input_capture.h"
#include "platform/ui/ui.h"

namespace mw {

class CShortcutWnd : public ui::DialogLogic {
 public:
  static constexpr const char* kLayout = "shortcut.xml";
  CShortcutWnd(ui::Shell& shell, InputCapture& capture, std::uint8_t modifiers, std::uint8_t key);
  ~CShortcutWnd() override;

  void Init(ui::Window& window) override;
  std::optional<int> OnNotify(const ui::Notification& n) override;
  // A captured key press: the key, with the modifiers held ticked. A key the mouse has no
  // code for is refused in the field (false).
  bool OnKey(const InputEvent& event);

  std::uint8_t modifiers() const;  // bit 0 Ctrl, 1 Shift, 2 Alt, 3 Win
  std::uint8_t key() const { return key_; }

 private:
  void ShowKey();
  void StopCapture();

  ui::Shell& shell_;
  InputCapture& capture_;
  ui::Window* window_ = nullptr;
  std::array<std::uint8_t, 4> flags_{};
  std::uint8_t key_;
  bool capturing_ = false;
  int held_ = 0;  // keys of the chord being captured still down
};

}  // namespace mw
