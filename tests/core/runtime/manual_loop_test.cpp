#include "core/runtime/manual_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

using std::chrono::microseconds;

TEST(ManualLoop, PostedTasksRunInOrderIncludingNestedPosts) {
  ManualLoop loop;
  std::vector<int> order;
  loop.post([&] {
    order.push_back(1);
    loop.post([&] { order.push_back(3); });
  });
  loop.post([&] { order.push_back(2); });
  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ManualLoop, TimersFireInDueOrderTiesInArmingOrderAndAtTheirOwnTime) {
  ManualLoop loop;
  std::vector<std::string> fired;
  loop.postDelayed(microseconds(20),
                   [&] { fired.push_back("b@" + std::to_string(loop.now().count())); });
  loop.postDelayed(microseconds(10),
                   [&] { fired.push_back("a@" + std::to_string(loop.now().count())); });
  loop.postDelayed(microseconds(20),
                   [&] { fired.push_back("c@" + std::to_string(loop.now().count())); });
  loop.advanceTo(microseconds(19));
  EXPECT_EQ(fired, (std::vector<std::string>{"a@10"}));
  loop.advanceTo(microseconds(20));  // a tie with the due time fires
  EXPECT_EQ(fired, (std::vector<std::string>{"a@10", "b@20", "c@20"}));
  EXPECT_EQ(loop.now(), microseconds(20));
}

TEST(ManualLoop, TasksPostedByATimerRunBeforeTheNextTimer) {
  ManualLoop loop;
  std::vector<int> order;
  loop.postDelayed(microseconds(5), [&] {
    order.push_back(1);
    loop.post([&] { order.push_back(2); });
  });
  loop.postDelayed(microseconds(6), [&] { order.push_back(3); });
  loop.advanceTo(microseconds(100));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(loop.now(), microseconds(100));
}

TEST(ManualLoop, ClockNeverGoesBack) {
  ManualLoop loop;
  loop.advanceTo(microseconds(50));
  loop.advanceTo(microseconds(10));
  EXPECT_EQ(loop.now(), microseconds(50));
}

// Times near the end of the clock's range: computing a due time or moving the clock must not
// overflow (the sanitizer build checks that), timers that fit still fire on time, and timers past
// the end are never fired.
TEST(ManualLoop, TimesNearTheEndOfTheClockSaturateInsteadOfOverflowing) {
  const Micros end = Micros::max();
  struct Case {
    Micros start;
    Micros delay;
    bool kept;
  };
  const Case cases[] = {
      {end - microseconds(10), microseconds(10), true},   // due exactly at the end
      {end - microseconds(10), microseconds(11), false},  // one past the end
      {end, microseconds(1), false},
      {end, microseconds(0), true},
      {end - microseconds(5), end, false},
      {microseconds(0), end, true},
  };
  for (const Case& c : cases) {
    ManualLoop loop;
    loop.advanceTo(c.start);
    bool fired = false;
    loop.postDelayed(c.delay, [&] { fired = true; });
    EXPECT_EQ(loop.pendingTimers(), c.kept ? 1u : 0u)
        << c.start.count() << " + " << c.delay.count();
    loop.advanceBy(end);  // saturates at the end
    EXPECT_EQ(loop.now(), end);
    EXPECT_EQ(fired, c.kept) << c.start.count() << " + " << c.delay.count();
  }
}

TEST(ManualLoop, AdvanceByZeroOrLessRunsWhatIsDueWithoutMovingTheClock) {
  ManualLoop loop;
  loop.advanceTo(microseconds(7));
  int ran = 0;
  loop.post([&] { ++ran; });
  loop.postDelayed(microseconds(0), [&] { ++ran; });
  loop.advanceBy(microseconds(-3));
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(loop.now(), microseconds(7));
}

}  // namespace
}  // namespace velk
