#include "core/smoothing/window_fit_smoother.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/truncation.h"
#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"
#include "core/store/store_readback.h"

namespace velk {
namespace {

// A tag walking in a straight line: raw positions exact at periods 0, 1, 7 and 8 of each cycle,
// told to the smoother as the pipeline tells it. The real store keeps the windows.
class SmoothingPassTest : public ::testing::Test {
 protected:
  // The per-visit lines are trace output; these tests read them.
  SmoothingPassTest() { diagnostics.setTraces(true); }

  static double trueX(std::int64_t cycle, int period) {
    return 1000.0 + 2.0 * (cycle * 80 + period * 5);
  }
  static double trueY(std::int64_t cycle, int period) {
    return 5000.0 - 1.0 * (cycle * 80 + period * 5);
  }

  void storeCycles(std::int64_t first, std::int64_t last) {
    for (std::int64_t cycle = first; cycle <= last; ++cycle) {
      std::vector<RowValues> rows;
      for (int period = 0; period < 16; ++period) {
        RowValues row;
        row.cycleId = cycle;
        row.periodId = static_cast<std::int64_t>(period);
        row.did = std::string("T1");
        rows.push_back(row);
      }
      store.insertData(rows);  // the store brings the smoothing's windows up to date
      for (int slot = 0; slot < 4; ++slot) {
        const int period = std::array{0, 1, 7, 8}[static_cast<std::size_t>(slot)];
        const double x = trueX(cycle, period);
        const double y = trueY(cycle, period);
        smoother.onRawPositionAccepted("T1", cycle);
        store.writeRawPosition(cycle, "T1", {Point2{x, y}}, 700.0, slot);
        smoother.onRawPositionStored(StoredRawPosition{
            "T1", cycle, period, truncateToInt64(x), truncateToInt64(y), 700, {}});
      }
    }
  }

  TrackSnapshot track() const {
    const std::vector<TrackSnapshot> tracks = smoother.tracks();
    EXPECT_EQ(tracks.size(), 1u);
    return tracks.empty() ? TrackSnapshot{} : tracks.front();
  }

  // The smoothed x of every period row of a cycle (nullopt where not written).
  std::vector<std::optional<std::int64_t>> smoothedX(std::int64_t cycle) {
    std::vector<std::optional<std::int64_t>> xs;
    for (const MeasurementRow& row : StoreReadback::allRows(store))
      if (row.cycleId == cycle) xs.push_back(row.x);
    return xs;
  }

  CapturedDiagnostics diagnostics;
  MeasurementStore store{diagnostics};
  std::vector<std::pair<std::int64_t, SmoothedCycle>> written;
  WindowFitSmoother smoother{
      store, store, diagnostics,
      [this](const std::string&, std::int64_t cycle, const SmoothedCycle& fit) {
        written.emplace_back(cycle, fit);
      }};
};

TEST_F(SmoothingPassTest, InitialFitTargetsTheThirdLastCycleFromItsFirstRow) {
  storeCycles(101, 105);
  smoother.smooth();

  EXPECT_TRUE(diagnostics.contains("FIL_X length = 20"));
  const TrackSnapshot state = track();
  EXPECT_EQ(state.lastRawCycle, 105);
  EXPECT_EQ(state.lastSmoothedCycle, 103);
  ASSERT_EQ(state.lastSmoothed.size(), 2u);
  EXPECT_NEAR(state.lastSmoothed[0], trueX(103, 15), 1e-6);
  const auto xs = smoothedX(103);
  ASSERT_EQ(xs.size(), 16u);
  for (int period = 0; period < 16; ++period) {
    ASSERT_TRUE(xs[static_cast<std::size_t>(period)].has_value());
    EXPECT_NEAR(static_cast<double>(*xs[static_cast<std::size_t>(period)]), trueX(103, period),
                1.0);
  }
  EXPECT_FALSE(smoothedX(104).front().has_value());
  ASSERT_EQ(written.size(), 1u) << "one cycle written, one notice";
  EXPECT_EQ(written[0].first, 103);
  EXPECT_EQ(truncateToInt64(written[0].second.xs[4]), *xs[4]);
}

TEST_F(SmoothingPassTest, FourCyclesAreNotEnoughForTheInitialFit) {
  storeCycles(101, 104);
  smoother.smooth();
  EXPECT_EQ(track().lastSmoothedCycle, 0);
  EXPECT_FALSE(diagnostics.contains("FIL_X"));
  EXPECT_TRUE(written.empty());
}

TEST_F(SmoothingPassTest, SteadyStateSmoothsTheNextCycleOnceThreeCyclesFollowIt) {
  storeCycles(100, 104);
  smoother.smooth();
  ASSERT_EQ(track().lastSmoothedCycle, 102);
  storeCycles(105, 106);
  smoother.smooth();
  EXPECT_EQ(track().lastSmoothedCycle, 103);
  EXPECT_TRUE(smoothedX(103).front().has_value());
  // Joined onto cycle 102: the exact line runs on through the ramp.
  EXPECT_NEAR(static_cast<double>(*smoothedX(103).front()), trueX(103, 0), 1.0);
}

TEST_F(SmoothingPassTest, CatchUpPassFitsWithoutLaterCyclesAndTheNormalPassWaits) {
  storeCycles(100, 104);
  smoother.smooth();
  ASSERT_EQ(track().lastSmoothedCycle, 102);
  smoother.smooth();  // one later cycle only: a miss
  EXPECT_EQ(track().lastSmoothedCycle, 102);
  EXPECT_FALSE(smoothedX(103).front().has_value());

  smoother.catchUp();
  EXPECT_EQ(track().lastSmoothedCycle, 103);
  EXPECT_TRUE(smoothedX(103).front().has_value());
}

TEST_F(SmoothingPassTest, SecondMissStartsTheCatchUpPass) {
  storeCycles(100, 104);
  smoother.smooth();
  smoother.smooth();  // first miss
  EXPECT_EQ(track().lastSmoothedCycle, 102);
  smoother.smooth();  // second miss: the catch-up pass fits cycle 103 at once
  EXPECT_EQ(track().lastSmoothedCycle, 103);
}

TEST_F(SmoothingPassTest, FarBehindJumpsToTheLastSolvedCycle) {
  storeCycles(90, 97);
  smoother.smooth();
  ASSERT_EQ(track().lastSmoothedCycle, 95);
  storeCycles(98, 101);
  diagnostics.clear();
  smoother.smooth();
  EXPECT_EQ(track().lastSmoothedCycle, 101);
  EXPECT_FALSE(diagnostics.contains("FIL_X"));
}

TEST_F(SmoothingPassTest, CycleWithoutRowsIsSteppedOver) {
  storeCycles(96, 98);
  storeCycles(100, 101);
  smoother.smooth();
  ASSERT_EQ(track().lastSmoothedCycle, 98);
  smoother.smooth();  // cycle 99 has no rows
  EXPECT_EQ(track().lastSmoothedCycle, 99);
}

TEST_F(SmoothingPassTest, CounterGoingBackResetsToTheInitialFit) {
  storeCycles(400, 404);
  smoother.smooth();
  ASSERT_EQ(track().lastSmoothedCycle, 402);
  storeCycles(101, 105);  // the cycle counter starts again
  smoother.smooth();
  const TrackSnapshot after = track();
  EXPECT_EQ(after.lastSmoothedCycle, 103);
  // The join was dropped: period 0 is the plain fit, no ramp from cycle 402's end.
  EXPECT_NEAR(static_cast<double>(*smoothedX(103).front()), trueX(103, 0), 1.0);
}

// The passes' shortcuts (remembered visits, kept windows, catch-up visits going round) are taken
// only without trace lines, when no visit writes one. Several tags whose positions are missing
// now and then, so that their misses ask for catch-up passes of every tag, are smoothed by two
// smoothers over stores of their own: one with trace lines, which makes every visit, and one
// without. The tables, the cycles told and the tracks agree after every pass.
TEST(WindowFitShortcuts, EveryPassEndsAsIfEveryVisitWereMadeWithoutTraceLines) {
  struct Run {
    explicit Run(bool traces) { diagnostics.setTraces(traces); }
    CapturedDiagnostics diagnostics;
    MeasurementStore store{diagnostics};
    std::vector<std::pair<std::string, std::int64_t>> told;
    WindowFitSmoother smoother{store, store, diagnostics,
                               [this](const std::string& tag, std::int64_t cycle,
                                      const SmoothedCycle&) { told.emplace_back(tag, cycle); }};
  };
  Run traced(true);
  Run quiet(false);
  std::vector<std::string> tags;
  for (int t = 1; t <= 12; ++t) tags.push_back("T" + std::to_string(t));
  const auto trueX = [](std::int64_t cycle, int period, std::size_t tag) {
    return 1000.0 + 2.0 * static_cast<double>(cycle * 80 + period * 5) + 300.0 * tag;
  };
  const auto trueY = [](std::int64_t cycle, int period, std::size_t tag) {
    return 5000.0 - static_cast<double>(cycle * 80 + period * 5) - 200.0 * tag;
  };
  int step = 0;
  for (std::int64_t cycle = 200; cycle < 260; ++cycle) {
    std::vector<RowValues> rows;
    for (const std::string& tag : tags) {
      for (int period = 0; period < 16; ++period) {
        RowValues row;
        row.cycleId = cycle;
        row.periodId = static_cast<std::int64_t>(period);
        row.did = tag;
        rows.push_back(row);
      }
    }
    for (Run* run : {&traced, &quiet}) run->store.insertData(rows);
    for (int slot = 0; slot < 4; ++slot) {
      for (std::size_t t = 0; t < tags.size(); ++t) {
        ++step;
        // Now and then a tag has no position for a slot, or for whole cycles.
        const bool missing = (step * 7 + static_cast<int>(t) * 3) % 11 < 2 ||
                             (t % 4 == 2 && cycle % 9 < 3) ||
                             (t % 4 == 3 && cycle >= 230 && cycle < 236);
        if (missing) continue;
        const int period = std::array{0, 1, 7, 8}[static_cast<std::size_t>(slot)];
        const double x = trueX(cycle, period, t);
        const double y = trueY(cycle, period, t);
        for (Run* run : {&traced, &quiet}) {
          run->smoother.onRawPositionAccepted(tags[t], cycle);
          run->store.writeRawPosition(cycle, tags[t], {Point2{x, y}}, 700.0, slot);
          run->smoother.onRawPositionStored(StoredRawPosition{
              tags[t], cycle, period, truncateToInt64(x), truncateToInt64(y), 700, {}});
          if (step % 13 == 0) {
            run->smoother.catchUp();  // a tag heard by too few anchors
          } else {
            run->smoother.smooth();
          }
        }
        ASSERT_EQ(quiet.told, traced.told) << "cycle " << cycle;
        const std::vector<TrackSnapshot> a = quiet.smoother.tracks();
        const std::vector<TrackSnapshot> b = traced.smoother.tracks();
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
          ASSERT_EQ(a[i].lastSmoothedCycle, b[i].lastSmoothedCycle) << a[i].tagId << " " << cycle;
          ASSERT_EQ(a[i].lastSmoothed, b[i].lastSmoothed) << a[i].tagId << " " << cycle;
        }
      }
    }
    if (cycle % 5 == 4) {
      ASSERT_EQ(StoreReadback::allRows(quiet.store), StoreReadback::allRows(traced.store))
          << "cycle " << cycle;
    }
  }
  EXPECT_GT(traced.told.size(), 100u);
  EXPECT_TRUE(quiet.diagnostics.lines().empty());
}

}  // namespace
}  // namespace velk
