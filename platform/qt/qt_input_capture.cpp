/*
 * Turns key and mouse-button events that reach any widget of the application into InputEvents for
 * a single owner callback. Install stores the callback and adds an application-wide event filter,
 * Enable switches delivery on and off, and Remove takes the filter down and drops the callback
 * (the destructor calls Remove). eventFilter maps each key press or release to a virtual-key
 * number and each known mouse button to a code of its own, stamping each event with the
 * steady-clock time. While capture is on, keys are consumed, but clicks still reach their widgets.
 */
#include "platform/qt/qt_input_capture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/input/key_map.h"

namespace mw::qt {
namespace {

// Letters and digits pass through as their Qt values, which equal their ASCII codes. F1 to F12 map
// onto a consecutive run from 0x70, so F3 gives 0x72. Any key not listed yields nullopt.
std::optional<int> VirtualKeyFromQtKey(int key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 0x70 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_End: return 0x23;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_Control: return 0xA2;
    case Qt::Key_Shift: return 0xA0;
    case Qt::Key_Alt: return 0xA4;
    case Qt::Key_Meta: return 0x5B;
    case Qt::Key_Pause: return 0x13;
    default: return std::nullopt;
  }
}

// Packs Ctrl, Shift, Alt and Meta into bits 1, 2, 4 and 8, so Ctrl+Alt gives 5.
std::uint8_t ModifierBits(Qt::KeyboardModifiers m) {
  return static_cast<std::uint8_t>((m & Qt::ControlModifier ? 1 : 0) | (m & Qt::ShiftModifier ? 2 : 0) |
                                   (m & Qt::AltModifier ? 4 : 0) | (m & Qt::MetaModifier ? 8 : 0));
}

// Zero marks a button with no code, and eventFilter sends nothing for it.
int MouseCode(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 0xF0;
    case Qt::RightButton: return 0xF1;
    case Qt::MiddleButton: return 0xF2;
    case Qt::BackButton: return 0xF3;
    case Qt::ForwardButton: return 0xF4;
    default: return 0;
  }
}

}  // namespace

QtInputCapture::~QtInputCapture() { Remove(); }

std::optional<int> QtInputCapture::VirtualKeyOf(const QKeyEvent& event) {
  // Below 8 the native code is not looked up, and Qt's key decides; a code the lookup does not
  // know also falls back to Qt's key.
  if (event.nativeScanCode() >= 8)
    if (auto vk = VirtualKeyFromXkbKeycode(static_cast<int>(event.nativeScanCode()))) return vk;
  return VirtualKeyFromQtKey(event.key());
}

void QtInputCapture::Install(std::function<void(const InputEvent&)> owner) {
  owner_ = std::move(owner);
  // Calling Install again only replaces the owner; the filter is never added twice.
  if (!installed_) qApp->installEventFilter(this);
  installed_ = true;
}

void QtInputCapture::Remove() {
  // With no application object there is no filter to remove, so only the flags and the owner are
  // reset.
  if (installed_ && qApp) qApp->removeEventFilter(this);
  installed_ = false;
  owner_ = nullptr;
}

bool QtInputCapture::eventFilter(QObject* watched, QEvent* event) {
  if (!enabled_ || !owner_ || !watched->isWidgetType()) return false;  // each event once, at its widget
  const auto now = std::chrono::steady_clock::now();
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      // A held key yields one down and one up, because repeats are swallowed without reaching the
      // owner.
      if (key->isAutoRepeat()) return true;
      const auto vk = VirtualKeyOf(*key);
      // A copy: the owner may end the capture (and so drop itself) while it runs.
      const auto owner = owner_;
      // A key with no virtual key still reaches the owner, as code 0.
      owner({event->type() == QEvent::KeyPress ? InputEvent::Kind::kKeyDown : InputEvent::Kind::kKeyUp, vk.value_or(0), now,
             ModifierBits(key->modifiers())});
      return true;  // captured keys are consumed: Space must not press the focused button
    }
    case QEvent::ShortcutOverride:
      event->accept();  // no shortcut fires while keys are captured
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
      const int code = MouseCode(static_cast<QMouseEvent*>(event)->button());
      if (code != 0) {
        const auto owner = owner_;
        owner({event->type() == QEvent::MouseButtonPress ? InputEvent::Kind::kMouseDown : InputEvent::Kind::kMouseUp, code, now});
      }
      return false;  // clicks go on: they leave a capture field and stop a recording
    }
    default:
      return false;
  }
}

}  // namespace mw::qt
