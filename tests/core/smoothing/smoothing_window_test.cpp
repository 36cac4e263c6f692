#include "core/smoothing/smoothing_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model/truncation.h"
#include "core/runtime/diagnostics.h"
#include "core/smoothing/window_targets.h"
#include "core/store/measurement_store.h"

namespace velk {
namespace {

// Twelve cycles of two tags, 16 period rows each, no raw positions yet.
void fillTable(MeasurementStore& database) {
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
}

// The store's kept window must stay exactly what the query would return after the table
// changes, and the derived window's content number must change exactly when its content does.
TEST(DerivedWindow, FollowsStoredRawPositionsLikeTheTable) {
  CapturedDiagnostics diagnostics;
  MeasurementStore database(diagnostics);
  const auto t1 = database.followTag("T1");
  fillTable(database);

  std::uint64_t contents = 0;
  DerivedWindow derived;
  const std::int64_t last = 11;
  const auto derive = [&] {
    const WindowRowsView view = database.windowRowsOf(t1, last);
    return derived.derive(*view.rows, view.version, contents);
  };
  EXPECT_TRUE(derive().positioned.empty());
  ASSERT_TRUE(database.windowKept(t1, last));
  struct Write {
    std::int64_t cycle;
    std::int64_t slot;
    double x, y, z;
    bool changesWindow;
  };
  // Inside the window, outside it (cycle 1 and 12), a second write to the same row, the same
  // value again, negatives.
  for (const Write& w :
       {Write{5, 0, 1234.9, -5.5, 700.2, true}, Write{1, 1, 9.0, 9.0, 9.0, false},
        Write{12, 2, 3.0, 4.0, 5.0, false}, Write{5, 0, 1300.1, -7.9, 650.0, true},
        Write{5, 0, 1300.4, -7.2, 650.0, false}, Write{11, 3, -1.9, 0.9, -700.5, true}}) {
    const std::uint64_t before = derived.window().content;
    database.writeRawPosition(w.cycle, "T1", {Point2{w.x, w.y}}, w.z, w.slot);
    ASSERT_TRUE(database.windowKept(t1, last)) << "a raw position is taken into the window";
    const SmoothingWindow& window = derive();
    EXPECT_EQ(window.content != before, w.changesWindow) << "write to cycle " << w.cycle;

    const std::vector<MeasurementRow> fresh = rowsWithRawPosition(database.windowRows(last, "T1"));
    ASSERT_EQ(window.positioned.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      EXPECT_EQ(window.positioned[i].xu, fresh[i].xu);
      EXPECT_EQ(window.positioned[i].yu, fresh[i].yu);
      EXPECT_EQ(window.positioned[i].periodId, fresh[i].periodId);
      EXPECT_EQ(window.positioned[i].cycleId, fresh[i].cycleId);
    }
    EXPECT_EQ(window.cycles, distinctCycles(fresh));
  }
}

// A position that truncates to the origin is stored, but the kept window leaves its row as it
// was, as the smoothing has always read it, until the window is next read from the table.
TEST(DerivedWindow, APositionThatTruncatesToTheOriginIsNotTakenIntoTheKeptWindow) {
  CapturedDiagnostics diagnostics;
  MeasurementStore database(diagnostics);
  const auto t1 = database.followTag("T1");
  fillTable(database);
  const auto positioned = [&] {
    std::size_t count = 0;
    for (const WindowRow& row : *database.windowRowsOf(t1, 11).rows) count += row.xu ? 1 : 0;
    return count;
  };
  EXPECT_EQ(positioned(), 0u);
  database.writeRawPosition(11, "T1", {Point2{-0.9, 0.9}}, 700.0, 3);
  EXPECT_TRUE(database.windowKept(t1, 11));
  EXPECT_EQ(positioned(), 0u);
  EXPECT_EQ(rowsWithRawPosition(database.windowRows(11, "T1")).size(), 1u);
  EXPECT_EQ(positioned(), 0u) << "reading whole rows does not touch the kept window";
  database.writeRawPosition(11, "T1", {Point2{5.0, 5.0}}, 700.0, 2);
  EXPECT_EQ(positioned(), 1u);
}

TEST(DerivedWindow, TimesCountFromTheFirstPositionedCycle) {
  std::uint64_t contents = 0;
  DerivedWindow derived;
  const std::vector<WindowRow> rows{{7, 3, std::nullopt, std::nullopt},
                                    {8, 2, 100, 200},
                                    {8, 9, 110, 210},
                                    {9, std::nullopt, 120, 220},
                                    {9, 4, std::nullopt, std::nullopt}};
  const SmoothingWindow& window = derived.derive(rows, 1, contents);
  EXPECT_EQ(window.cycles, (std::vector<std::int64_t>{8, 9}));
  ASSERT_NE(window.firstRowOf(7), nullptr);
  EXPECT_EQ(window.timeOf(*window.firstRowOf(7)), -80.0 + 15.0);
  EXPECT_EQ(window.timeOf(*window.firstPositionedRowOf(8)), 10.0);
  EXPECT_EQ(window.timeOf(*window.firstRowOf(9)), 80.0);  // a row without period counts as 0
  EXPECT_EQ(window.firstPositionedRowOf(7), nullptr);
  EXPECT_EQ(window.firstRowOf(10), nullptr);
  // The fit's points leave out the row without a period.
  ASSERT_EQ(window.points.size(), 2u);
  EXPECT_EQ(window.points[1].t, 45.0);
}

TEST(DerivedWindow, ANewVersionOfTheSameRowsKeepsItsContentNumber) {
  std::uint64_t contents = 0;
  DerivedWindow derived;
  std::vector<WindowRow> rows{{20, 0, 1, 2}};
  const std::uint64_t content = derived.derive(rows, 1, contents).content;
  // The same version is not derived again, whatever the rows say now.
  rows = {{20, 0, 1, 3}};
  EXPECT_EQ(derived.derive(rows, 1, contents).content, content);
  // Read again with the same rows: the same content keeps its number, so fits stay known.
  rows = {{20, 0, 1, 2}};
  EXPECT_EQ(derived.derive(rows, 2, contents).content, content);
  rows = {{20, 0, 1, 3}};
  EXPECT_NE(derived.derive(rows, 3, contents).content, content);
}

TEST(FitMemo, RemembersByExactInputsAndKnowsWhatWasWrittenLast) {
  FitMemo memo;
  const FitKey a{1, 160.0, false, 0.0, 0.0};
  const FitKey b{1, 160.0, true, 1.0, 2.0};
  const FitKey otherWindow{2, 160.0, false, 0.0, 0.0};
  memo.remember(a, std::nullopt);
  EXPECT_NE(memo.find(a), nullptr);
  EXPECT_EQ(memo.find(b), nullptr);
  EXPECT_EQ(memo.find(otherWindow), nullptr);
  memo.noteWritten(3, a);
  EXPECT_TRUE(memo.wroteLast(3, a));
  EXPECT_FALSE(memo.wroteLast(4, a));
  memo.noteWritten(3, b);  // same target, other values: the rows now hold b
  EXPECT_FALSE(memo.wroteLast(3, a));
  EXPECT_TRUE(memo.wroteLast(3, b));

  // A join that is not a number never matches, so such a fit is made and written again.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const FitKey unknown{1, 160.0, true, nan, 2.0};
  memo.remember(unknown, std::nullopt);
  EXPECT_EQ(memo.find(unknown), nullptr);
  memo.noteWritten(5, unknown);
  EXPECT_FALSE(memo.wroteLast(5, unknown));
}

TEST(FitMemo, ForgetsTheOldestFitOnceFull) {
  FitMemo memo;
  for (int i = 0; i < 40; ++i) memo.remember(FitKey{1, static_cast<double>(i), false, 0, 0}, {});
  EXPECT_EQ(memo.find(FitKey{1, 0.0, false, 0, 0}), nullptr);
  EXPECT_EQ(memo.find(FitKey{1, 7.0, false, 0, 0}), nullptr);
  EXPECT_NE(memo.find(FitKey{1, 8.0, false, 0, 0}), nullptr);
  EXPECT_NE(memo.find(FitKey{1, 39.0, false, 0, 0}), nullptr);
}

}  // namespace
}  // namespace velk
