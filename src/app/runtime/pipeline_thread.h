#pragma once

#include <QObject>
#include <QThread>
#include <memory>

#include "app/runtime/qt_event_loop.h"

namespace velk {

// A thread of its own with Qt's event loop, for the desktop app's pipeline: tasks posted to
// loop() run there, in the order posted, timers too. Its clock is the screen loop's.
class PipelineThread {
 public:
  explicit PipelineThread(const QtEventLoop& screenLoop);
  // stop() first.
  ~PipelineThread();
  PipelineThread(const PipelineThread&) = delete;
  PipelineThread& operator=(const PipelineThread&) = delete;

  EventLoop& loop() { return loop_; }
  // Tasks posted before start() wait and run from then on, in order.
  void start();
  // Lets the task that runs finish and ends the thread; tasks still queued never run. Returns
  // once the thread has ended, so that what the tasks use may then go.
  void stop();
  bool running() const { return thread_.isRunning(); }

 private:
  QThread thread_;
  std::unique_ptr<QObject> context_;
  QtEventLoop loop_;
};

}  // namespace velk
