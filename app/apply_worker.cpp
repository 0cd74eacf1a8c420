/*
 * Runs a job on its own thread, one at a time: Request marks work pending and numbers it, and Loop
 * clears the mark and passes the job the newest number outside the lock.
 */
#include "app/apply_worker.h"

namespace mw {

ApplyWorker::ApplyWorker(Job job) : job_(std::move(job)), thread_([this](std::stop_token stop) { Loop(stop); }) {}

ApplyWorker::~ApplyWorker() {
  thread_.request_stop();
  wake_.notify_all();
}

std::uint64_t ApplyWorker::Request() {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
    number = ++requested_;
  }
  wake_.notify_one();
  return number;
}

bool ApplyWorker::Busy() const {
  std::lock_guard lock(mutex_);
  return pending_ || running_;
}

void ApplyWorker::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !pending_ && !running_; });
}

void ApplyWorker::Loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, stop, [this] { return pending_; });
    if (stop.stop_requested()) return;
    pending_ = false;
    running_ = true;
    // Requests 3 and 4 made during one run become a single run with served 4.
    const std::uint64_t served = requested_;
    lock.unlock();
    job_(served);
    lock.lock();
    running_ = false;
    // WaitIdle wakes only when nothing is queued; otherwise the loop runs again.
    if (!pending_) idle_.notify_all();
  }
}

}  // namespace mw
