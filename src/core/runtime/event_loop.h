#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace velk {

// Time on the main loop's clock, in whole microseconds since the loop started.
using Micros = std::chrono::microseconds;
using Task = std::function<void()>;

// The main thread's event loop. Everything that touches pipeline state runs as a task on it.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Queues a task to run after the tasks already queued.
  virtual void post(Task task) = 0;
  // Runs a task once the clock has advanced by at least `delay`.
  virtual void postDelayed(Micros delay, Task task) = 0;
  virtual Micros now() const = 0;
};

}  // namespace velk
