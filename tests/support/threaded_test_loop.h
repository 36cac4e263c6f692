#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "core/runtime/event_loop.h"

namespace velk::test {

// An event loop that other threads may post to, run by the test's own thread on request.
class ThreadedTestLoop final : public EventLoop {
 public:
  void post(Task task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
  }
  // Timers are not needed by the link; they run like posted tasks, without the delay.
  void postDelayed(Micros, Task task) override { post(std::move(task)); }
  Micros now() const override {
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start_);
  }

  // Runs tasks as they come until `done` holds or `timeout` has passed; returns `done()`.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!wake_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return done();
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }

  // Runs whatever arrives during `period`.
  void runFor(std::chrono::milliseconds period) {
    runUntil([] { return false; }, period);
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
};

}  // namespace velk::test
