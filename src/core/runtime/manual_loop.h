#pragma once

#include <cstdint>
#include <deque>
#include <queue>
#include <vector>

#include "core/runtime/event_loop.h"

namespace velk {

// A deterministic event loop with a virtual clock that only moves when told to.
// Timers fire in due order; timers due at the same time fire in the order they were armed.
//
// The clock ends at Micros::max(): moving it further saturates there. A timer whose due time lies
// beyond that end can never fire, so it is not kept (its task is released at once); computing its
// due time never overflows. This lets a capture carry any record time the clock can hold.
class ManualLoop final : public EventLoop {
 public:
  void post(Task task) override;
  void postDelayed(Micros delay, Task task) override;
  Micros now() const override { return now_; }

  // Runs posted tasks (including those they post) until none is left. Timers do not fire.
  void runUntilIdle();
  // Moves the clock to `time` (never backwards), firing every timer that falls due on the way,
  // each at its own due time and each followed by running posted tasks until idle.
  void advanceTo(Micros time);
  // Saturates at the end of the clock's range.
  void advanceBy(Micros delta);

  std::size_t pendingTasks() const { return tasks_.size(); }
  std::size_t pendingTimers() const { return timers_.size(); }

 private:
  struct Timer {
    Micros due;
    std::uint64_t sequence;
    Task task;
  };
  struct Later {
    bool operator()(const Timer& a, const Timer& b) const {
      if (a.due != b.due) return a.due > b.due;
      return a.sequence > b.sequence;
    }
  };

  Micros now_{0};
  std::uint64_t nextSequence_ = 0;
  std::deque<Task> tasks_;
  std::priority_queue<Timer, std::vector<Timer>, Later> timers_;
};

}  // namespace velk
