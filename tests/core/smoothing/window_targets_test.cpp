/*
 * Checks how a window's rows lead to the cycle to be fitted: rows with a raw position give the
 * distinct cycles, those give the target, and the target's first row gives its start time.
 */
#include "core/smoothing/window_targets.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/model/period_time.h"
#include "smoothing_test_rows.h"

namespace velk {
namespace {

using test::plainRow;
using test::rawRow;

TEST(WindowTargets, InitialFitTargetsTheThirdLastCycleWithRawPositions) {
  std::vector<MeasurementRow> window;
  for (std::int64_t cycle = 101; cycle <= 105; ++cycle) {
    window.push_back(plainRow(cycle, 0));
    window.push_back(rawRow(cycle, 1, 10, 20));
    window.push_back(rawRow(cycle, 8, 10, 20));
  }
  const std::vector<MeasurementRow> P = rowsWithRawPosition(window);
  // Five cycles with two raw rows each; the period 0 rows have no position and drop out.
  EXPECT_EQ(P.size(), 10u);
  const auto cycles = distinctCycles(P);
  EXPECT_EQ(cycles, (std::vector<std::int64_t>{101, 102, 103, 104, 105}));
  const auto target = initialTarget(cycles);
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(*target, 103);
  const MeasurementRow* first = firstRowOfCycle(P, *target);
  ASSERT_NE(first, nullptr);
  // Two cycles after 101 at 80 each, plus one period of 5: 2 * 80 + 5 = 165.
  EXPECT_EQ(periodTime(*first, P.front().cycleId), 165.0);  // its first raw row is period 1

  // Four cycles are one too few, so there is no target.
  EXPECT_FALSE(initialTarget({101, 102, 103, 104}).has_value());
  EXPECT_EQ(firstRowOfCycle(P, 99), nullptr);
}

TEST(WindowTargets, DistinctCyclesKeepFirstAppearanceOrder) {
  const std::vector<MeasurementRow> rows{rawRow(7, 0, 0, 0), rawRow(5, 0, 0, 0), rawRow(7, 1, 0, 0),
                                         rawRow(6, 0, 0, 0)};
  EXPECT_EQ(distinctCycles(rows), (std::vector<std::int64_t>{7, 5, 6}));
}

TEST(WindowTargets, CountsCyclesStrictlyBeforeAndAfterTheTarget) {
  // Cycle 95 counts on neither side, and the gaps at 92 and 94 add nothing.
  const CyclesAround around = countCyclesAround({90, 91, 93, 95, 96, 97, 98}, 95);
  EXPECT_EQ(around.before, 3u);
  EXPECT_EQ(around.after, 3u);
  const CyclesAround none = countCyclesAround({}, 95);
  EXPECT_EQ(none.before, 0u);
  EXPECT_EQ(none.after, 0u);
}

}  // namespace
}  // namespace velk
