/*
 * Checks how the smoothing pass picks a cycle, fits the raw positions around it and writes
 * smoothed values to that cycle's rows. The helpers store a straight walk, so a correct fit gives
 * back the line itself. A test stores cycles, seeds T1's track, sets lastSolvedCycleId and then
 * runs the pass, which reads all three. The track's prev_cycle is the last cycle dealt with, 0
 * meaning that none has been, and smooth_miss counts the passes that could not fit in the normal
 * way.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "processor_fixture.h"

namespace velk::testing {
namespace {

// A tag walking in a straight line: raw positions exact at periods 0, 1, 7 and 8 of each cycle.
class SmoothingPassTest : public ProcessorTest {
 protected:
  static double trueX(std::int64_t cycle, int period) {
    // A cycle is 80 units long, 16 periods of 5, so the line runs on across cycle borders. Period
    // 15 of cycle 103 gives 1000 + 2 * 8315 = 17630, and period 0 of cycle 104 gives 17640.
    return 1000.0 + 2.0 * (cycle * 80 + period * 5);
  }
  static double trueY(std::int64_t cycle, int period) {
    return 5000.0 - 1.0 * (cycle * 80 + period * 5);
  }

  void storeCycles(std::int64_t first, std::int64_t last, bool withPositions = true) {
    for (std::int64_t cycle = first; cycle <= last; ++cycle) {
      std::vector<TofDataTableCompanion> rows;
      for (int period = 0; period < 16; ++period) {
        TofDataTableCompanion row;
        row.cycleId = cycle;
        row.periodId = static_cast<std::int64_t>(period);
        row.did = std::string("T1");
        rows.push_back(row);
      }
      // The rows must exist before the raw positions are written, because updateXuYu fills in rows
      // already stored.
      processor->database.insertData(rows);
      if (!withPositions) continue;
      for (int slot = 0; slot < 4; ++slot) {
        // Slots 0 to 3 belong to periods 0, 1, 7 and 8; the position must be computed for the
        // period, not for the slot number.
        const int period = std::array{0, 1, 7, 8}[static_cast<std::size_t>(slot)];
        processor->database.updateXuYu(
            cycle, "T1", {Point2{trueX(cycle, period), trueY(cycle, period)}}, 700.0, slot);
      }
    }
  }

  TagTrack& track(std::int64_t prevCycle = 0, std::int64_t cycleId = 0) {
    TagTrack state;
    state.xuyu = {0.0, 0.0};
    state.cycleID = cycleId;
    state.prev_cycle = prevCycle;
    // The reference leads to the stored track, so a test can go on to set prev_xy or smooth_miss
    // before it runs the pass.
    return processor->tagTracks.set("T1", state);
  }

  // The smoothed x of every period row of a cycle (nullopt where not written).
  std::vector<std::optional<std::int64_t>> smoothedX(std::int64_t cycle) {
    // Rows come back in the order they were inserted, so the index in the result is the period.
    std::vector<std::optional<std::int64_t>> xs;
    for (const TofData& row : processor->database.getTofData())
      if (row.cycleId == cycle) xs.push_back(row.x);
    return xs;
  }
};

TEST_F(SmoothingPassTest, InitialFitTargetsTheThirdLastCycleFromItsFirstRow) {
  storeCycles(101, 105);
  track();
  processor->lastSolvedCycleId = 105;
  processor->smoothTagData();

  // Five cycles with four raw positions each.
  EXPECT_TRUE(diagnostics.contains("FIL_X length = 20"));
  const TagTrack& state = *processor->tagTracks.find("T1");
  EXPECT_EQ(state.prev_cycle, 103);
  ASSERT_EQ(state.prev_xy.size(), 2u);
  // The fit leaves the position at the end of its cycle, period 15, as the starting point for the
  // next one.
  EXPECT_NEAR(state.prev_xy[0], trueX(103, 15), 1e-6);
  const auto xs = smoothedX(103);
  ASSERT_EQ(xs.size(), 16u);
  for (int period = 0; period < 16; ++period) {
    ASSERT_TRUE(xs[static_cast<std::size_t>(period)].has_value());
    // Smoothed values are stored as integers, which is why a whole unit of difference is allowed
    // here but not for prev_xy.
    EXPECT_NEAR(static_cast<double>(*xs[static_cast<std::size_t>(period)]), trueX(103, period),
                1.0);
  }
  EXPECT_FALSE(smoothedX(104).front().has_value());
}

TEST_F(SmoothingPassTest, FourCyclesAreNotEnoughForTheInitialFit) {
  storeCycles(101, 104);
  track();
  processor->lastSolvedCycleId = 104;
  processor->smoothTagData();
  EXPECT_EQ(processor->tagTracks.find("T1")->prev_cycle, 0);
  EXPECT_FALSE(diagnostics.contains("FIL_X"));
}

TEST_F(SmoothingPassTest, SteadyStateSmoothsTheNextCycleOnceThreeCyclesFollowIt) {
  storeCycles(100, 106);
  // Cycle 103 is next, and 104, 105 and 106 are the three that follow it.
  TagTrack& state = track(102, 106);
  state.prev_xy = {trueX(102, 15), trueY(102, 15)};
  processor->lastSolvedCycleId = 106;
  processor->smoothTagData();
  EXPECT_EQ(processor->tagTracks.find("T1")->prev_cycle, 103);
  EXPECT_TRUE(smoothedX(103).front().has_value());
  EXPECT_EQ(processor->tagTracks.find("T1")->smooth_miss, 0);
}

TEST_F(SmoothingPassTest, CatchUpPassFitsWithoutLaterCyclesAndTheNormalPassCountsAMiss) {
  storeCycles(100, 103);
  track(102, 103);
  processor->lastSolvedCycleId = 103;
  processor->smoothTagData();
  // No cycle follows 103, so the normal pass leaves prev_cycle alone and the cycle can still be
  // fitted later.
  EXPECT_EQ(processor->tagTracks.find("T1")->smooth_miss, 1);
  EXPECT_EQ(processor->tagTracks.find("T1")->prev_cycle, 102);

  processor->smoothTagData_miss();
  EXPECT_EQ(processor->tagTracks.find("T1")->prev_cycle, 103);
  EXPECT_TRUE(smoothedX(103).front().has_value());
  // The catch-up pass neither raises nor clears the counter, even though it fitted the cycle.
  EXPECT_EQ(processor->tagTracks.find("T1")->smooth_miss, 1);
}

TEST_F(SmoothingPassTest, SecondMissStartsTheCatchUpPass) {
  storeCycles(100, 103);
  track(102, 103).smooth_miss = 1;
  processor->lastSolvedCycleId = 103;
  processor->smoothTagData();
  // The miss makes the counter 2 and the catch-up pass fits cycle 103 at once.
  EXPECT_EQ(processor->tagTracks.find("T1")->smooth_miss, 2);
  EXPECT_EQ(processor->tagTracks.find("T1")->prev_cycle, 103);
}

TEST_F(SmoothingPassTest, FarBehindJumpsToTheLastSolvedCycle) {
  storeCycles(96, 101);
  // The track is six cycles behind. All six are stored, yet the pass skips them without a fit
  // instead of working through them.
  track(95, 101);
  processor->lastSolvedCycleId = 101;
  processor->smoothTagData();
  EXPECT_EQ(processor->tagTracks.find("T1")->prev_cycle, 101);
  EXPECT_FALSE(diagnostics.contains("FIL_X"));
}

TEST_F(SmoothingPassTest, CycleWithoutRowsIsSteppedOverAndCountedAsAMiss) {
  storeCycles(100, 102);
  // Cycle 103 has no rows. Moving prev_cycle past it keeps one lost cycle from holding up the
  // track for good.
  track(102, 104);
  processor->lastSolvedCycleId = 104;
  processor->smoothTagData();
  EXPECT_EQ(processor->tagTracks.find("T1")->prev_cycle, 103);
  EXPECT_EQ(processor->tagTracks.find("T1")->smooth_miss, 1);
}

TEST_F(SmoothingPassTest, CounterGoingBackResetsToTheInitialFit) {
  storeCycles(101, 105);
  TagTrack& state = track(400, 105);
  // This point lies far from the line, whose x at cycle 103 period 0 is 17480, so blending from it
  // would show clearly in the first smoothed value.
  state.prev_xy = {1.0, 2.0};
  processor->lastSolvedCycleId = 105;
  processor->smoothTagData();
  const TagTrack& after = *processor->tagTracks.find("T1");
  EXPECT_EQ(after.prev_cycle, 103);
  // Emptied prev_xy means no ramp: period 0 is the plain fit.
  EXPECT_NEAR(static_cast<double>(*smoothedX(103).front()), trueX(103, 0), 1.0);
}

}  // namespace
}  // namespace velk::testing
