#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "core/runtime/event_loop.h"

namespace velk::test {

// An event loop that other threads may post to, run by the test's own thread on request.
class ThreadedTestLoop final : public EventLoop {
 public:
  enum class Timers {
    AtOnce,  // a delayed task runs like a posted one, without the delay
    Delayed  // a delayed task runs once its delay has passed (retries every few seconds)
  };
  explicit ThreadedTestLoop(Timers timers = Timers::AtOnce) : timers_(timers) {}

  void post(Task task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
  }
  // Timers are not needed by the link; unless asked for, they run like posted tasks.
  void postDelayed(Micros delay, Task task) override {
    if (timers_ == Timers::AtOnce) {
      post(std::move(task));
      return;
    }
    {
      std::lock_guard lock(mutex_);
      timed_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    wake_.notify_all();
  }
  Micros now() const override {
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start_);
  }

  // Runs tasks as they come until `done` holds or `timeout` has passed; returns `done()`.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      std::unique_lock lock(mutex_);
      // Delayed tasks join the queue when due; the wait ends at the next one due.
      const auto until = [&] {
        const auto now = std::chrono::steady_clock::now();
        while (!timed_.empty() && timed_.begin()->first <= now) {
          tasks_.push_back(std::move(timed_.begin()->second));
          timed_.erase(timed_.begin());
        }
        return timed_.empty() ? deadline : std::min(deadline, timed_.begin()->first);
      };
      bool ready = false;
      do {
        ready = wake_.wait_until(lock, until(), [this] { return !tasks_.empty(); });
      } while (!ready && std::chrono::steady_clock::now() < deadline);
      if (!ready) return done();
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
  const Timers timers_;
  std::multimap<std::chrono::steady_clock::time_point, Task> timed_;
};

}  // namespace velk::test
