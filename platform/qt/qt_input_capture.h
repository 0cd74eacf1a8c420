#pragma once
// Key and mouse-button capture from the program's own windows: an application-wide event
// filter that turns Qt's events into virtual-key events, in order, for the current owner.
#include <QObject>

#include "platform/input/input_capture.h"

class QKeyEvent;

namespace mw::qt {

class QtInputCapture : public QObject, public InputCapture {
 public:
  ~QtInputCapture() override;
  void Install(std::function<void(const InputEvent&)> owner) override;
  void Enable(bool enabled) override { enabled_ = enabled; }
  void Remove() override;
  bool capturing() const override { return installed_ && enabled_; }

  // The virtual key of a Qt key event: from the physical key code when the platform gives
  // one, else from the key itself (nullopt when neither names a key).
  static std::optional<int> VirtualKeyOf(const QKeyEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(const InputEvent&)> owner_;
  bool installed_ = false;
  bool enabled_ = false;
};

}  // namespace mw::qt
