#pragma once
// Key and mouse-button events captured for the shortcut dialog and the macro recorder, in the
// order they happen. While enabled, the capture takes every key (Enter, Escape and Tab
// included): none reaches a control or moves the focus. The program's backend watches its own windows (an application-wide event
// filter); the interface leaves room for a desktop-wide backend later.
#include <chrono>
#include <cstdint>
#include <functional>

namespace mw {

struct InputEvent {
  enum class Kind { kKeyDown, kKeyUp, kMouseDown, kMouseUp };
  Kind kind = Kind::kKeyDown;
  int virtual_key = 0;  // keys: the virtual-key code; mouse: 0xF0 left .. 0xF4 forward
  std::chrono::steady_clock::time_point time{};
  std::uint8_t modifiers = 0;  // held with a key: bit 0 Ctrl, 1 Shift, 2 Alt, 3 Win
};

class InputCapture {
 public:
  virtual ~InputCapture() = default;
  // Events go to `owner` once installed and enabled, until removed.
  virtual void Install(std::function<void(const InputEvent&)> owner) = 0;
  virtual void Enable(bool enabled) = 0;
  virtual void Remove() = 0;
  // True while events are being captured (installed and enabled).
  virtual bool capturing() const { return false; }
};

}  // namespace mw
