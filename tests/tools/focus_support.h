#pragma once
// What the desktop tests ask of a watcher of the window in front.
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/focus/focus_watcher.h"

namespace mw::test {

// The window in front the next time the watcher has something to say within `wait`; none when
// it says nothing (an error fails the test).
inline std::optional<FrontWindow> NextWindow(FocusWatcher& watcher,
                                             std::chrono::milliseconds wait = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{watcher.fd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    auto changed = watcher.Dispatch();
    if (!changed) ADD_FAILURE() << changed.error();
    if (!changed || *changed) return changed ? *changed : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace mw::test
