#include "app/runtime/qt_event_loop.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <utility>

namespace velk {

QtEventLoop::QtEventLoop(QObject* context) : context_(context) {
  clock_.start();
}

void QtEventLoop::post(Task task) {
  // A queued call is delivered as an event on the context's thread; events from one thread keep
  // their order.
  QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

void QtEventLoop::postDelayed(Micros delay, Task task) {
  // Whole milliseconds, rounded up: a timer never fires before its delay has passed.
  const auto ms = static_cast<int>((std::max<Micros::rep>(delay.count(), 0) + 999) / 1000);
  if (QThread::currentThread() == context_->thread()) {
    QTimer::singleShot(ms, Qt::PreciseTimer, context_, std::move(task));
    return;
  }
  // Timers belong to the thread that starts them; arm it on the context's thread.
  post([this, ms, task = std::move(task)]() mutable {
    QTimer::singleShot(ms, Qt::PreciseTimer, context_, std::move(task));
  });
}

Micros QtEventLoop::now() const {
  return Micros(clock_.nsecsElapsed() / 1000);
}

}  // namespace velk
