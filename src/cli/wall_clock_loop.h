#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "core/runtime/event_loop.h"

namespace velk::cli {

// The main loop of a headless live run: tasks and timers on the wall clock (steady time, counted
// from the loop's start), run by one thread; other threads (the port's reader, the solver) post
// to it.
class WallClockLoop final : public EventLoop {
 public:
  void post(Task task) override;
  void postDelayed(Micros delay, Task task) override;
  Micros now() const override;

  // Runs tasks and due timers until `done` holds; `done` is asked after each task and at least
  // every `slice` while the loop waits, so that a flag set by a signal handler is seen soon.
  void runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds slice = std::chrono::milliseconds(100));
  // Runs what is queued or due now, then returns.
  void runPending();

 private:
  // The next task to run now, or nothing; the mutex is held.
  Task takeDue(std::unique_lock<std::mutex>& lock);

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  // Due time, then the order posted: timers of one time run in the order they were set.
  std::map<std::pair<std::int64_t, std::uint64_t>, Task> timers_;
  std::uint64_t nextTimer_ = 0;
};

}  // namespace velk::cli
