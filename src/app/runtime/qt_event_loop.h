#pragma once

#include <QElapsedTimer>
#include <QObject>

#include "core/runtime/event_loop.h"

namespace velk {

// The core's event loop on Qt's: tasks run on the thread of `context` (the screen's thread, or
// the pipeline's), in the order they were posted. post() may be called from any thread;
// postDelayed() too.
class QtEventLoop final : public EventLoop {
 public:
  explicit QtEventLoop(QObject* context);
  // A loop on another context that tells the same time as `sameClockAs`: times taken on either
  // thread compare (the map's trails are stamped on the pipeline's, drawn by the screen's).
  QtEventLoop(QObject* context, const QtEventLoop& sameClockAs);

  void post(Task task) override;
  void postDelayed(Micros delay, Task task) override;
  // Microseconds since the loop was created, from a monotonic clock.
  Micros now() const override;

 private:
  void arm(int ms, Task task);
  QObject* context_;
  QElapsedTimer clock_;
};

}  // namespace velk
