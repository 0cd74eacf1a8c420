#include "platform/qt/shown_hook.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace mw::qt {
namespace {

class ShownHook : public QObject {
 public:
  ShownHook(QWidget* window, const char* stamp, const char* screenshot)
      : QObject(window), window_(window), stamp_(stamp), screenshot_(screenshot) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint || done_) return false;
    done_ = true;
    if (stamp_) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::ofstream(stamp_) << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << '\n';
    }
    // Let the paint finish (and anything queued behind it settle) before the picture.
    QTimer::singleShot(screenshot_ ? 500 : 0, window_, [this] {
      if (screenshot_) window_->grab().save(QString::fromLocal8Bit(screenshot_));
      QApplication::quit();
    });
    return false;
  }

 private:
  QWidget* window_;
  const char* stamp_;
  const char* screenshot_;
  bool done_ = false;
};

}  // namespace

void InstallShownHook(QWidget* window) {
  const char* stamp = std::getenv("MOUSEWRIGHT_SHOWN_STAMP");
  const char* screenshot = std::getenv("MOUSEWRIGHT_SCREENSHOT");
  if (!stamp && !screenshot) return;
  window->installEventFilter(new ShownHook(window, stamp, screenshot));
}

}  // namespace mw::qt
