#pragma once
// The apply worker: a thread of its own that runs one apply at a time, so the window stays
// responsive while the mouse is written. A request made while an apply runs is queued
// once: it is neither lost nor doubled.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace mw {

class ApplyWorker {
 public:
  // `job` runs on the worker thread for every apply with the number of the latest request it
  // serves: when that equals the number Request() last returned, nothing is left to do.
  using Job = std::function<void(std::uint64_t served)>;
  explicit ApplyWorker(Job job);
  ~ApplyWorker();
  ApplyWorker(const ApplyWorker&) = delete;
  ApplyWorker& operator=(const ApplyWorker&) = delete;

  // Returns the request's number (1, 2, ...).
  std::uint64_t Request();
  // True from a request until its apply has finished.
  bool Busy() const;
  // Waits until nothing is queued or running (for tests and orderly shutdown).
  void WaitIdle();

 private:
  void Loop(std::stop_token stop);

  Job job_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  bool pending_ = false;
  std::uint64_t requested_ = 0;
  bool running_ = false;
  std::jthread thread_;
};

}  // namespace mw
