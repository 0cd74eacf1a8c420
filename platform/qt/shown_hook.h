#pragma once
// The window's first picture: work that waits for it, and, for screenshots and the start-up
// benchmark, what the environment asks for then.
#include <QWidget>
#include <functional>

namespace mw::qt {

// Runs `fn` once, on the UI thread, right after the first frame of `window` is painted, or after
// `latest_ms` when it is not painted by then (a window hidden at once); never when `context` is
// gone first. A negative `latest_ms` waits for the paint alone.
void AfterFirstFrame(QWidget* window, QObject* context, std::function<void()> fn, int latest_ms = -1);

// When the environment asks for it, at the window's first frame: its time (CLOCK_MONOTONIC, ns)
// written to the file named by MOUSEWRIGHT_SHOWN_STAMP, its picture saved to
// MOUSEWRIGHT_SCREENSHOT, and with either of these the program ends. With
// MOUSEWRIGHT_STARTUP_TRACE=1 the frame is also the trace's "first-frame" stage.
void InstallShownHook(QWidget* window);

}  // namespace mw::qt
