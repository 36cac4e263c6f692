// The headless run's loop: tasks and timers on the wall clock, posts from other threads, and the
// scoped view whose pending tasks die with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "cli/scoped_loop.h"
#include "cli/wall_clock_loop.h"

namespace velk::cli {
namespace {

using namespace std::chrono_literals;

TEST(WallClockLoop, RunsTimersWhenDueInTheirOrderAndTasksFromOtherThreads) {
  WallClockLoop loop;
  std::vector<int> ran;
  // Before the timers are set: a timer is due its delay after it was set, not after this line.
  const auto start = std::chrono::steady_clock::now();
  loop.postDelayed(Micros{60'000}, [&] { ran.push_back(3); });
  loop.postDelayed(Micros{20'000}, [&] { ran.push_back(1); });
  loop.postDelayed(Micros{20'000}, [&] { ran.push_back(2); });  // same time: in posting order
  std::jthread other([&loop, &ran] {
    std::this_thread::sleep_for(5ms);
    loop.post([&ran] { ran.push_back(0); });
  });
  loop.runUntil([&] { return ran.size() == 4; });
  // The other thread's task whenever it came; the timers in their order.
  std::vector<int> timers;
  for (const int which : ran)
    if (which != 0) timers.push_back(which);
  EXPECT_EQ(timers, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ran.size(), 4u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  EXPECT_GE(loop.now(), Micros{60'000});
}

TEST(WallClockLoop, ASlicedWaitSeesAFlagNoTaskSets) {
  WallClockLoop loop;
  std::atomic<bool> flag{false};
  std::jthread other([&flag] {
    std::this_thread::sleep_for(30ms);
    flag = true;  // as a signal handler would: no task, no wake-up
  });
  loop.runUntil([&] { return flag.load(); }, 10ms);
  EXPECT_TRUE(flag);
}

TEST(ScopedLoop, WhatItLeftQueuedDoesNothingOnceItIsGone) {
  WallClockLoop loop;
  std::vector<int> ran;
  auto scoped = std::make_unique<ScopedLoop>(loop);
  scoped->post([&] { ran.push_back(1); });
  scoped->postDelayed(Micros{1'000}, [&] { ran.push_back(2); });
  loop.post([&] { ran.push_back(3); });
  EXPECT_EQ(scoped->now().count() / 1000, loop.now().count() / 1000);
  scoped.reset();
  bool done = false;
  loop.postDelayed(Micros{5'000}, [&] { done = true; });
  loop.runUntil([&] { return done; });
  EXPECT_EQ(ran, std::vector<int>{3});
}

}  // namespace
}  // namespace velk::cli
