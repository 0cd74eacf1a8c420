#pragma once
// Output for developers and bug reports. A normal start prints nothing; these print only when
// the environment asks for them.
#include <string_view>

namespace mw {

// MOUSEWRIGHT_VERBOSE=1 (the window's --verbose sets it): debug lines on stderr.
bool VerboseOutput();
void DebugLine(std::string_view text);

// MOUSEWRIGHT_STARTUP_TRACE=1: one stderr line per start-up stage with its CLOCK_MONOTONIC time
// and the resident memory then, read by the start-up benchmark:
//   mousewright: startup <stage> <ns> ns <rss> KiB (+<ms> ms)
// Called from the UI thread; kept out of line so a profiler can cut its counts at each stage.
void StartupMark(const char* stage);

}  // namespace mw
