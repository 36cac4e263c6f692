#pragma once

#include <memory>

#include "core/runtime/event_loop.h"

namespace velk::cli {

// A view of another loop whose tasks and timers die with it: what was posted through it and has
// not run yet does nothing once it is gone. A part that posts tasks capturing itself (a
// pipeline's survey timer, its solver's replies) can so be replaced while the loop goes on.
class ScopedLoop final : public EventLoop {
 public:
  explicit ScopedLoop(EventLoop& loop) : loop_(loop), alive_(std::make_shared<bool>(true)) {}
  ScopedLoop(const ScopedLoop&) = delete;
  ScopedLoop& operator=(const ScopedLoop&) = delete;

  void post(Task task) override { loop_.post(guarded(std::move(task))); }
  void postDelayed(Micros delay, Task task) override {
    loop_.postDelayed(delay, guarded(std::move(task)));
  }
  Micros now() const override { return loop_.now(); }

 private:
  Task guarded(Task task) const {
    return [alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
      if (alive.lock()) task();
    };
  }

  EventLoop& loop_;
  std::shared_ptr<bool> alive_;
};

}  // namespace velk::cli
