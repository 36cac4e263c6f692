#include "app/runtime/qt_event_loop.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <utility>

namespace velk {

QtEventLoop::QtEventLoop(QObject* context) : context_(context) {
  clock_.start();
}

QtEventLoop::QtEventLoop(QObject* context, const QtEventLoop& sameClockAs)
    : context_(context), clock_(sameClockAs.clock_) {}

void QtEventLoop::post(Task task) {
  // A queued call is delivered as an event on the context's thread; events from one thread keep
  // their order.
  QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

void QtEventLoop::postDelayed(Micros delay, Task task) {
  // Whole milliseconds, rounded up: a timer never fires before its delay has passed. Qt takes an
  // int of milliseconds (about 24.8 days); a longer delay waits that long and then arms the rest.
  constexpr Micros::rep kLongestMs = std::numeric_limits<int>::max();
  const Micros::rep micros = std::max<Micros::rep>(delay.count(), 0);
  const Micros::rep wholeMs = micros / 1000 + (micros % 1000 != 0 ? 1 : 0);
  if (wholeMs > kLongestMs) {
    const Micros rest(micros - kLongestMs * 1000);
    arm(static_cast<int>(kLongestMs),
        [this, rest, task = std::move(task)]() mutable { postDelayed(rest, std::move(task)); });
    return;
  }
  arm(static_cast<int>(wholeMs), std::move(task));
}

void QtEventLoop::arm(int ms, Task task) {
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
