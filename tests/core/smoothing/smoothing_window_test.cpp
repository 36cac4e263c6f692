#include "core/smoothing/smoothing_window.h"

#include <gtest/gtest.h>

#include "core/runtime/diagnostics.h"
#include "core/smoothing/window_targets.h"
#include "core/store/measurement_store.h"
#include "core/store/truncation.h"

namespace velk {
namespace {

// The cached window must stay exactly what the query would return after the table changes.
TEST(SmoothingWindowCache, FollowsStoredRawPositionsLikeTheTable) {
  CapturedDiagnostics diagnostics;
  MeasurementStore database(diagnostics);
  for (std::int64_t cycle = 1; cycle <= 12; ++cycle) {
    std::vector<RowValues> rows;
    for (std::int64_t period = 0; period < 16; ++period) {
      for (const char* did : {"T1", "T2"}) {
        RowValues row;
        row.cycleId = cycle;
        row.periodId = period;
        row.did = std::string(did);
        rows.push_back(row);
      }
    }
    database.insertData(rows);
  }

  SmoothingWindowCache cache;
  const std::int64_t last = 11;
  cache.store("T1", last, database.windowRows(last, "T1"));
  struct Write {
    std::int64_t cycle;
    std::int64_t slot;
    double x, y, z;
  };
  // Inside the window, outside it (cycle 1 and 12), a second write to the same row, negatives.
  for (const Write& w :
       {Write{5, 0, 1234.9, -5.5, 700.2}, Write{1, 1, 9.0, 9.0, 9.0}, Write{12, 2, 3.0, 4.0, 5.0},
        Write{5, 0, 1300.1, -7.9, 650.0}, Write{11, 3, -0.9, 0.9, -700.5}}) {
    database.writeRawPosition(w.cycle, "T1", {Point2{w.x, w.y}}, w.z, w.slot);
    cache.recordRawPosition("T1", w.cycle, kSlotPeriods[static_cast<std::size_t>(w.slot)],
                            truncateToInt64(w.x), truncateToInt64(w.y), truncateToInt64(w.z));
    const SmoothingWindow* cached = cache.find("T1", last);
    ASSERT_NE(cached, nullptr);
    const std::vector<MeasurementRow> fresh = rowsWithRawPosition(database.windowRows(last, "T1"));
    ASSERT_EQ(cached->positioned.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      EXPECT_EQ(cached->positioned[i].xu, fresh[i].xu);
      EXPECT_EQ(cached->positioned[i].yu, fresh[i].yu);
      EXPECT_EQ(cached->positioned[i].zu, fresh[i].zu);
      EXPECT_EQ(cached->positioned[i].periodId, fresh[i].periodId);
      EXPECT_EQ(cached->positioned[i].cycleId, fresh[i].cycleId);
    }
    EXPECT_EQ(cached->cycles, distinctCycles(fresh));
  }
}

TEST(SmoothingWindowCache, InsertedRowsAndAnotherCycleInvalidateTheWindow) {
  SmoothingWindowCache cache;
  cache.store("T1", 20, {});
  EXPECT_NE(cache.find("T1", 20), nullptr);
  EXPECT_EQ(cache.find("T1", 21), nullptr);
  cache.touch("T2");
  EXPECT_NE(cache.find("T1", 20), nullptr);
  cache.touch("T1");
  EXPECT_EQ(cache.find("T1", 20), nullptr);
}

TEST(FitMemo, RemembersByExactInputsAndKnowsWhatWasWrittenLast) {
  FitMemo memo;
  MeasurementRow row;
  row.cycleId = 3;
  row.periodId = 7;
  row.xu = 100;
  row.yu = 200;
  const auto a = FitMemo::inputsOf({row}, 160.0, {}, 3);
  const auto b = FitMemo::inputsOf({row}, 160.0, {1.0, 2.0}, 3);
  memo.remember("T1", a, std::nullopt);
  EXPECT_NE(memo.find("T1", a), nullptr);
  EXPECT_EQ(memo.find("T1", b), nullptr);
  EXPECT_EQ(memo.find("T2", a), nullptr);
  memo.noteWritten("T1", a);
  EXPECT_TRUE(memo.wroteLast("T1", a));
  memo.noteWritten("T1", b);  // same target, other values: the rows now hold b
  EXPECT_FALSE(memo.wroteLast("T1", a));
  EXPECT_TRUE(memo.wroteLast("T1", b));
}

}  // namespace
}  // namespace velk
