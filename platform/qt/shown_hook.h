#pragma once
// For screenshots and the start-up benchmark: when the environment asks for it, the first
// time a window is painted its time is written (CLOCK_MONOTONIC, ns) to the file named by
// MOUSEWRIGHT_SHOWN_STAMP, its picture saved to MOUSEWRIGHT_SCREENSHOT, and the program ends.
#include <QWidget>

namespace mw::qt {

void InstallShownHook(QWidget* window);

}  // namespace mw::qt
