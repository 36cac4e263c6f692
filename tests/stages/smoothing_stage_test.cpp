/*
 * Checks two smoothers against a straight-line walk whose exact position at a given period comes
 * from a formula. The fixture puts rows and raw positions into an in-memory table, notifies the
 * smoother around each write, runs its passes, then compares the fitted coordinates and the order
 * in which cycles were reported. The motion filter test skips the stored rows: it feeds
 * notifications alone and expects the table not to be read.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/smoothing/motion_filter_smoother.h"
#include "core/smoothing/window_fit_smoother.h"
#include "stages/in_memory_ports.h"

namespace velk::stages {
namespace {

// x grows by 10 units per period, and the 80 per cycle equals 16 periods of 5, so the line has no
// jump between cycles: period 16 of cycle 103 would give 17640, the same as period 0 of cycle 104.
double trueX(std::int64_t cycle, int period) {
  return 1000.0 + 2.0 * (cycle * 80 + period * 5);
}
// y falls by 5 units per period and is already negative in the cycles the window tests use: cycle
// 103, period 0 gives -3240.
double trueY(std::int64_t cycle, int period) {
  return 5000.0 - 1.0 * (cycle * 80 + period * 5);
}

// Only four of the 16 periods are measured, so the other twelve positions a test compares must
// come from the fit.
constexpr std::array<int, 4> kSlotPeriodsOfTest{0, 1, 7, 8};

// A tag walking in a straight line, its rows and raw positions kept by an in-memory table, told
// to the smoother as the pipeline tells it.
class WindowFitStage : public ::testing::Test {
 protected:
  // Both ends are included. The cycle's row goes in before its positions, and each position is
  // announced as accepted before the write and as stored after it.
  void walk(std::int64_t first, std::int64_t last) {
    for (std::int64_t cycle = first; cycle <= last; ++cycle) {
      table.insertCycle("T1", cycle);
      for (int slot = 0; slot < 4; ++slot) {
        const int period = kSlotPeriodsOfTest[static_cast<std::size_t>(slot)];
        smoother.onRawPositionAccepted("T1", cycle);
        table.writeRawPosition("T1", cycle, slot, trueX(cycle, period), trueY(cycle, period));
        smoother.onRawPositionStored(
            StoredRawPosition{"T1",
                              cycle,
                              period,
                              static_cast<std::int64_t>(trueX(cycle, period)),
                              static_cast<std::int64_t>(trueY(cycle, period)),
                              700,
                              {}});
      }
    }
  }

  CapturedDiagnostics diagnostics;
  InMemoryTrackTable table;
  std::vector<std::int64_t> told;
  // Declared after the members its initializer uses, because members are constructed in
  // declaration order.
  WindowFitSmoother smoother{table, table, diagnostics,
                             [this](const std::string&, std::int64_t cycle, const SmoothedCycle&) {
                               told.push_back(cycle);
                             }};
};

// Of cycles 101 to 105 only 103 has two cycles on both sides, so one pass writes exactly that one.
TEST_F(WindowFitStage, FollowsEachTagOnceAndWritesTheFittedCycleThroughTheTrackWriter) {
  walk(101, 105);
  smoother.smooth();
  EXPECT_EQ(table.followed, (std::vector<std::string>{"T1"}));
  ASSERT_EQ(table.smoothed.size(), 1u);
  const auto& [xs, ys] = table.smoothed.at({"T1", 103});
  for (int period = 0; period < 16; ++period) {
    EXPECT_NEAR(static_cast<double>(xs[static_cast<std::size_t>(period)]), trueX(103, period), 1.0);
    EXPECT_NEAR(static_cast<double>(ys[static_cast<std::size_t>(period)]), trueY(103, period), 1.0);
  }
  EXPECT_EQ(told, (std::vector<std::int64_t>{103}));
}

// Each pass moves on by one cycle: 102 first, then 103 and 104 from the two later calls, although
// 105 also has two cycles after it by then.
TEST_F(WindowFitStage, TheSteadyStateFollowsTheWindowAsTheTableChanges) {
  walk(100, 104);
  smoother.smooth();
  walk(105, 107);
  smoother.smooth();
  smoother.smooth();
  EXPECT_EQ(told, (std::vector<std::int64_t>{102, 103, 104}));
  EXPECT_NEAR(static_cast<double>(table.smoothed.at({"T1", 104}).first[0]), trueX(104, 0), 1.0);
}

TEST_F(WindowFitStage, TheSteadyStateWaitsForLaterCyclesWhereTheCatchUpWritesAtOnce) {
  walk(101, 105);
  smoother.smooth();
  // Counting writes also catches a repeated write of cycle 103, which would leave the number of
  // smoothed entries unchanged.
  const int writes = table.smoothedWrites;
  smoother.smooth();  // cycle 104 has one later cycle only
  EXPECT_EQ(table.smoothedWrites, writes);
  smoother.catchUp();
  EXPECT_EQ(table.smoothedWrites, writes + 1);
  EXPECT_EQ(told, (std::vector<std::int64_t>{103, 104}));
  EXPECT_NEAR(static_cast<double>(table.smoothed.at({"T1", 104}).first[15]), trueX(104, 15), 1.0);
}

// The failed pass must not use up the cycle: once the table is readable again, the next pass
// writes it without any new rows.
TEST_F(WindowFitStage, AWindowThatCannotBeReadIsOneLineAndNothingWritten) {
  walk(101, 105);
  table.unreadable = true;
  smoother.smooth();
  EXPECT_TRUE(diagnostics.contains("smoothing window not read for T1: the table cannot be read"));
  EXPECT_TRUE(table.smoothed.empty());
  table.unreadable = false;
  smoother.smooth();
  EXPECT_EQ(table.smoothed.size(), 1u);
}

TEST(MotionFilterStage, WritesTheLagOfEachTagThroughTheTrackWriterOnly) {
  InMemoryTrackTable table;
  std::vector<std::int64_t> told;
  MotionFilterSmoother smoother{table, [&](const std::string&, std::int64_t cycle,
                                           const SmoothedCycle&) { told.push_back(cycle); }};
  for (std::int64_t cycle = 50; cycle < 60; ++cycle) {
    for (int period : kSlotPeriodsOfTest) {
      smoother.onRawPositionStored(
          StoredRawPosition{"T1",
                            cycle,
                            period,
                            static_cast<std::int64_t>(trueX(cycle, period)),
                            static_cast<std::int64_t>(trueY(cycle, period)),
                            700,
                            {}});
    }
    smoother.smooth();
  }
  EXPECT_EQ(table.reads, 0) << "the motion filter reads no window";
  ASSERT_FALSE(told.empty());
  // The newest cycle is reported in the same round that delivered it, with no wait for later
  // cycles.
  EXPECT_EQ(told.back(), 59);
  const auto& [xs, ys] = table.smoothed.at({"T1", 59});
  // The tolerance is wider than for the window fit because the filter may lag; 50 is still under a
  // third of the 160 units x covers in a cycle.
  EXPECT_NEAR(static_cast<double>(xs[8]), trueX(59, 8), 50.0);
  EXPECT_NEAR(static_cast<double>(ys[8]), trueY(59, 8), 50.0);
}

}  // namespace
}  // namespace velk::stages
