#include "core/runtime/manual_loop.h"

#include <utility>

namespace velk {

void ManualLoop::post(Task task) {
  tasks_.push_back(std::move(task));
}

void ManualLoop::postDelayed(Micros delay, Task task) {
  if (delay < Micros{0}) delay = Micros{0};
  // now_ is never negative, so the difference below cannot overflow.
  if (delay > Micros::max() - now_) return;  // due after the clock's end: it would never fire
  timers_.push(Timer{now_ + delay, nextSequence_++, std::move(task)});
}

void ManualLoop::advanceBy(Micros delta) {
  if (delta < Micros{0}) delta = Micros{0};  // the clock never goes back
  advanceTo(delta > Micros::max() - now_ ? Micros::max() : now_ + delta);
}

void ManualLoop::runUntilIdle() {
  while (!tasks_.empty()) {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
  }
}

void ManualLoop::advanceTo(Micros time) {
  runUntilIdle();
  while (!timers_.empty() && timers_.top().due <= time) {
    // priority_queue::top is const; the task is moved out through a copy of the node.
    Timer timer = timers_.top();
    timers_.pop();
    if (timer.due > now_) now_ = timer.due;
    timer.task();
    runUntilIdle();
  }
  if (time > now_) now_ = time;
}

}  // namespace velk
