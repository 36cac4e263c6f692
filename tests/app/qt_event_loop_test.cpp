#include "app/runtime/qt_event_loop.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <QThread>
#include <limits>
#include <thread>

namespace velk {
namespace {

TEST(QtEventLoop, TasksPostedFromAnotherThreadRunOnTheMainThreadInOrder) {
  QObject context;
  QtEventLoop loop(&context);
  std::vector<int> order;
  std::vector<bool> onMainThread;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      loop.post([&, i] {
        order.push_back(i);
        onMainThread.push_back(QThread::currentThread() == context.thread());
      });
    }
  });
  poster.join();
  EXPECT_TRUE(order.empty());  // nothing runs until the loop does
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 100; }, 2000));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(std::count(onMainThread.begin(), onMainThread.end(), false), 0);
}

TEST(QtEventLoop, DelayedTasksWaitAtLeastTheirDelay) {
  QObject context;
  QtEventLoop loop(&context);
  const Micros armed = loop.now();
  std::vector<std::pair<int, Micros>> fired;
  loop.postDelayed(Micros(30'500), [&] { fired.emplace_back(2, loop.now()); });
  loop.postDelayed(Micros(1'000), [&] { fired.emplace_back(1, loop.now()); });
  std::thread([&] {
    loop.postDelayed(Micros(5'000), [&] { fired.emplace_back(3, loop.now()); });
  }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired.size() == 3; }, 2000));
  EXPECT_EQ(fired[2].first, 2);
  EXPECT_GE((fired[2].second - armed).count(), 30'500);
  EXPECT_GE((fired[0].second - armed).count(), 1'000);
}

TEST(QtEventLoop, ClockCountsMicrosecondsForward) {
  QObject context;
  QtEventLoop loop(&context);
  const Micros first = loop.now();
  QThread::msleep(3);
  const Micros second = loop.now();
  EXPECT_GE((second - first).count(), 3'000);
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

// Delays beyond what Qt's timers take (an int of milliseconds), up to the clock's end, neither
// overflow nor fire early: nothing runs within a short wait, and a short one armed after them
// still fires.
TEST(QtEventLoop, DelaysBeyondQtsTimerRangeNeverFireEarly) {
  QObject context;
  QtEventLoop loop(&context);
  int early = 0;
  bool shortFired = false;
  loop.postDelayed(Micros(std::numeric_limits<Micros::rep>::max()), [&] { ++early; });
  loop.postDelayed(Micros(std::int64_t{std::numeric_limits<int>::max()} * 1000 + 1),
                   [&] { ++early; });
  loop.postDelayed(Micros(-5), [&] { shortFired = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return shortFired; }, 2000));
  QTest::qWait(50);
  EXPECT_EQ(early, 0);
}

}  // namespace
}  // namespace velk
