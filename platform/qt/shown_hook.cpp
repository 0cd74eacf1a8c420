/*
 * Runs a callback once, right after a window's first painted frame, and uses that for start-up
 * requests from the environment. FirstFrame filters the window's events and, on the first Paint,
 * queues Run for the next turn of the event loop; an optional timer calls Run anyway at a
 * deadline, and whichever comes first wins. Its Qt parent is `context`, so destroying `context`
 * first deletes it and cancels the call.
 */
#include "platform/qt/shown_hook.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "platform/diagnostics.h"

namespace mw::qt {
namespace {

class FirstFrame : public QObject {
 public:
  FirstFrame(QWidget* window, QObject* context, std::function<void()> fn, int latest_ms)
      : QObject(context), fn_(std::move(fn)) {
    window->installEventFilter(this);
    if (latest_ms >= 0) QTimer::singleShot(latest_ms, this, [this] { Run(); });
  }

  bool eventFilter(QObject*, QEvent* event) override {
    // The window paints its children after itself: the frame is complete on the next turn.
    if (event->type() == QEvent::Paint && !painted_) {
      painted_ = true;
      QTimer::singleShot(0, this, [this] { Run(); });
    }
    // Returning false lets the paint reach the window as usual.
    return false;
  }

 private:
  void Run() {
    // Both the paint and the timer can reach Run; the emptied callback turns the second call into
    // nothing.
    if (!fn_) return;
    // Moved out before the call, so the callback may end the program or outlive this object;
    // deleteLater defers the deletion until after Run returns.
    const std::function<void()> fn = std::move(fn_);
    fn_ = nullptr;
    deleteLater();
    fn();
  }

  std::function<void()> fn_;
  bool painted_ = false;
};

}  // namespace

void AfterFirstFrame(QWidget* window, QObject* context, std::function<void()> fn, int latest_ms) {
  new FirstFrame(window, context, std::move(fn), latest_ms);
}

void InstallShownHook(QWidget* window) {
  const char* stamp = std::getenv("MOUSEWRIGHT_SHOWN_STAMP");
  const char* screenshot = std::getenv("MOUSEWRIGHT_SCREENSHOT");
  // With none of the three variables set, no hook is installed at all.
  if (!stamp && !screenshot && !std::getenv("MOUSEWRIGHT_STARTUP_TRACE")) return;
  AfterFirstFrame(window, window, [window, stamp, screenshot] {
    StartupMark("first-frame");
    if (stamp) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::ofstream(stamp) << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << '\n';
    }
    if (!stamp && !screenshot) return;  // only tracing: the program goes on
    // Let anything queued behind the frame settle before the picture.
    QTimer::singleShot(screenshot ? 500 : 0, window, [window, screenshot] {
      if (screenshot) window->grab().save(QString::fromLocal8Bit(screenshot));
      QApplication::quit();
    });
  });
}

}  // namespace mw::qt
