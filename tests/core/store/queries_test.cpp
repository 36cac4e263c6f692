#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/store/store_readback.h"
#include "store_fixtures.h"

namespace velk {
namespace {

using test::a2aRow;
using test::cycleRows;
using test::periodRow;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

class Queries : public ::testing::Test, protected test::StoreFixture {
 protected:
  // The stored row of a device, cycle and period.
  MeasurementRow rowAt(std::int64_t cycle, const std::string& did, std::int64_t period) {
    for (const MeasurementRow& row : StoreReadback::allRows(db)) {
      if (row.cycleId == cycle && row.did == did && row.periodId == period) return row;
    }
    ADD_FAILURE() << "no row " << cycle << "/" << did << "/" << period;
    return {};
  }
};

TEST_F(Queries, InsertOfOnlyCycleIdLeavesEveryOtherColumnNull) {
  RowValues row;
  row.cycleId = 7;
  db.insertData({row});
  db.insertData({});
  MeasurementRow expected;
  expected.id = 1;
  expected.cycleId = 7;
  EXPECT_THAT(StoreReadback::allRows(db), ElementsAreArray({expected}));
}

TEST_F(Queries, RefusedRowStoresNoRowOfItsBatch) {
  std::vector<RowValues> batch = cycleRows(1, "T");
  batch[2].cycleId.reset();
  EXPECT_THROW(db.insertData(batch), InvalidDataError);
  EXPECT_EQ(StoreReadback::rowCount(db), 0);

  // A batch whose third INSERT fails while running is rolled back whole; the failure is a line.
  db.insertData({periodRow(1, "T", 0)});
  std::vector<RowValues> clash = cycleRows(2, "T");
  clash[2].id = 1;
  db.insertData(clash);
  EXPECT_EQ(StoreReadback::rowCount(db), 1);
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  EXPECT_THAT(diagnostics.lines()[0], HasSubstr("insertData failed"));

  // The connection is usable after the rollback and ids continue.
  db.insertData(cycleRows(3, "T"));
  EXPECT_EQ(StoreReadback::rowCount(db), 17);
}

TEST_F(Queries, IdsFollowInsertionOrderFromOne) {
  std::vector<std::vector<RowValues>> batches = {
      {periodRow(5, "B", 3), periodRow(5, "A", 1), periodRow(4, "C", 0)},
      {periodRow(1, "A", 9)},
      {periodRow(9, "Z", 0), periodRow(8, "Y", 1), periodRow(7, "X", 2), periodRow(6, "W", 3),
       periodRow(3, "V", 4), periodRow(2, "U", 5)}};
  std::vector<std::string> insertedDids;
  for (const auto& batch : batches) {
    db.insertData(batch);
    for (const auto& row : batch) insertedDids.push_back(**row.did);
  }
  const std::vector<MeasurementRow> rows = StoreReadback::allRows(db);
  ASSERT_EQ(rows.size(), 10u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(rows[i].did, insertedDids[i]);
  }
}

TEST_F(Queries, Get16Rows2ReturnsTheDevicesLastTenCyclesInIdOrder) {
  // Newest cycle first, so id order and cycle order disagree.
  for (std::int64_t cycle = 27; cycle >= 14; --cycle) {
    db.insertData({periodRow(cycle, "T", 0), periodRow(cycle, "U", 0), periodRow(cycle, "T", 1)});
  }
  const std::vector<MeasurementRow> rows = db.windowRows(25, "T");
  ASSERT_EQ(rows.size(), 20u);
  std::int64_t lastId = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].did, "T");
    EXPECT_EQ(rows[i].cycleId, 25 - static_cast<std::int64_t>(i / 2));
    EXPECT_GT(rows[i].id, lastId);
    lastId = rows[i].id;
  }
  EXPECT_TRUE(db.windowRows(25, "t").empty());
  EXPECT_TRUE(db.windowRows(5, "T").empty());
}

TEST_F(Queries, AnchorTofsAreNewestFirstPerDirectionWithNullAsZero) {
  for (std::int64_t i = 0; i < 10; ++i) {
    Value<std::int64_t> tof7 = i == 8 ? Value<std::int64_t>() : Value<std::int64_t>(i * 10 + 7);
    db.insertData({a2aRow(i, "A", "B", i * 10 + 1, i * 10 + 2, tof7, i * 10 + 8),
                   a2aRow(i, "B", "A", 1000 + i, 0, 0, 0), periodRow(i, "A", 0)});
  }
  std::vector<std::int64_t> expected;
  for (std::int64_t i = 9; i >= 2; --i) {
    for (std::int64_t t : {1, 2, 7, 8}) expected.push_back(i == 8 && t == 7 ? 0 : i * 10 + t);
  }
  EXPECT_THAT(db.recentAnchorRanges("A", "B"), ElementsAreArray(expected));

  const std::vector<std::int64_t> reverse = db.recentAnchorRanges("B", "A");
  ASSERT_EQ(reverse.size(), 32u);
  EXPECT_EQ(reverse[0], 1009);
  EXPECT_TRUE(db.recentAnchorRanges("A", "C").empty());
}

TEST_F(Queries, UpdateEventsMarksOnlyTheLastPeriodRow) {
  auto rows = cycleRows(5, "T");
  for (auto& other : {cycleRows(6, "T"), cycleRows(5, "U")})
    rows.insert(rows.end(), other.begin(), other.end());
  for (auto& row : rows) {
    row.class_ = "none";
    row.params = "before";
  }
  db.insertData(rows);
  db.writeImpact(5, "T", "HCO: 3, MBY: 4");
  EXPECT_THROW(db.writeImpact(5, std::nullopt, "x"), std::invalid_argument);

  for (const MeasurementRow& row : StoreReadback::allRows(db)) {
    const bool marked = row.cycleId == 5 && row.did == "T" && row.periodId == 15;
    EXPECT_EQ(row.class_, marked ? "hit" : "none") << row.toString();
    EXPECT_EQ(row.params, marked ? "HCO: 3, MBY: 4" : "before") << row.toString();
  }
}

struct SolvedPosition {
  std::int64_t row;
  std::int64_t period;
};

TEST_F(Queries, UpdateXuYuWritesTruncatedPositionIntoTheRowsPeriod) {
  for (const SolvedPosition c : {SolvedPosition{0, 0}, {1, 1}, {2, 7}, {3, 8}}) {
    const std::int64_t cycle = 100 + c.row;
    db.insertData(cycleRows(cycle, "T"));
    db.writeRawPosition(cycle, "T", {{12.9, -5.7}}, 3.99, c.row);
    for (const MeasurementRow& row : db.windowRows(cycle, "T")) {
      if (row.cycleId != cycle) continue;
      const bool written = row.periodId == c.period;
      EXPECT_EQ(row.xu, written ? std::optional<std::int64_t>(12) : std::nullopt) << c.row;
      EXPECT_EQ(row.yu, written ? std::optional<std::int64_t>(-5) : std::nullopt) << c.row;
      EXPECT_EQ(row.zu, written ? std::optional<std::int64_t>(3) : std::nullopt) << c.row;
    }
  }
}

TEST_F(Queries, UpdateXuYuSkipsOriginPointsAndStopsAtTheFirstBadValue) {
  db.insertData(cycleRows(1, "T"));

  db.writeRawPosition(1, "T", {{0.0, 0.0}}, 5.0, 0);
  EXPECT_FALSE(rowAt(1, "T", 0).xu.has_value());
  // Nothing needs the period when every point is skipped, so a bad row is no error then.
  EXPECT_NO_THROW(db.writeRawPosition(1, "T", {{0.0, 0.0}}, 5.0, 9));
  EXPECT_THROW(db.writeRawPosition(1, "T", {{1.0, 1.0}}, 5.0, 4), std::out_of_range);
  EXPECT_THROW(db.writeRawPosition(1, "T", {{1.0, 1.0}}, 5.0, -1), std::out_of_range);
  EXPECT_FALSE(rowAt(1, "T", 0).xu.has_value());

  // Several points share one condition: the last written one remains.
  db.writeRawPosition(1, "T", {{4.0, 4.0}, {0.0, 0.0}, {6.5, 7.5}}, 1.0, 1);
  EXPECT_EQ(rowAt(1, "T", 1).xu, 6);
  EXPECT_EQ(rowAt(1, "T", 1).yu, 7);

  // A value that is not finite fails at its point; earlier points stand, later ones never run.
  EXPECT_THROW(db.writeRawPosition(1, "T", {{2.0, 2.0}, {std::nan(""), 1.0}, {9.0, 9.0}}, 1.0, 0),
               std::domain_error);
  EXPECT_EQ(rowAt(1, "T", 0).xu, 2);
  EXPECT_THROW(db.writeRawPosition(1, "T", {{3.0, 3.0}}, INFINITY, 0), std::domain_error);
  EXPECT_EQ(rowAt(1, "T", 0).xu, 2);
}

TEST_F(Queries, UpdateRowParamsReportsChangedRows) {
  db.insertData(cycleRows(1, "A"));
  EXPECT_EQ(db.updateRowParams(1, "anchor 1: 0,0"), 1);
  EXPECT_EQ(db.updateRowParams(17, "beyond"), 0);
  const std::vector<MeasurementRow> rows = StoreReadback::allRows(db);
  EXPECT_EQ(rows[0].params, "anchor 1: 0,0");
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_FALSE(rows[i].params.has_value());
}

TEST_F(Queries, UpdateXYSpeedEstimationWritesOnlyXAndYOfAllSixteenPeriods) {
  auto rows = cycleRows(3, "T");
  for (auto& row : rows) {
    row.xu = 10;
    row.yu = 20;
    row.zu = 30;
    row.speed = 1.5;
  }
  const auto other = cycleRows(4, "T");
  rows.insert(rows.end(), other.begin(), other.end());
  db.insertData(rows);

  std::vector<double> xs;
  std::vector<double> ys;
  for (int p = 0; p < 16; ++p) {
    xs.push_back(p + 0.9);
    ys.push_back(-p - 0.9);
  }
  db.writeSmoothedPositions(3, "T", xs, ys);
  for (const MeasurementRow& row : StoreReadback::allRows(db)) {
    if (row.cycleId == 4) {
      EXPECT_FALSE(row.x.has_value());
      continue;
    }
    EXPECT_EQ(row.x, row.periodId);
    EXPECT_EQ(row.y, -*row.periodId);
    EXPECT_EQ(row.xu, 10);
    EXPECT_EQ(row.yu, 20);
    EXPECT_EQ(row.zu, 30);
    EXPECT_EQ(row.speed, 1.5);
  }

  // A short list fails at its first missing entry; the periods before it are written.
  EXPECT_THROW(db.writeSmoothedPositions(4, "T", {1, 2, 3, 4, 5}, ys), std::out_of_range);
  for (std::int64_t p = 0; p < 16; ++p) {
    EXPECT_EQ(rowAt(4, "T", p).x, p < 5 ? std::optional<std::int64_t>(p + 1) : std::nullopt);
  }
}

// Cycle ids that jump about (a late frame, a repeated id, a device restart, a wrap) change
// nothing within the store's reach: the updates of a cycle id reach every row of that id, as if
// ids never repeated. This is what an impact event of the cycle before relies on.
TEST_F(Queries, CycleIdsThatGoBackStayWithinReach) {
  for (std::int64_t cycle : {0, 1, 2, 500, 0, 3, 65535, 0}) db.insertData(cycleRows(cycle, "T"));
  EXPECT_EQ(db.reachFromId(), 1);
  db.writeImpact(0, std::string("T"), "HCO: 177, MBY: 207");
  db.writeRawPosition(0, "T", {Point2{100.0, 200.0}}, 0.0, 0);
  int events = 0;
  int positions = 0;
  for (const MeasurementRow& row : StoreReadback::allRows(db)) {
    if (row.cycleId != 0) continue;
    if (row.periodId == 15 && row.class_ == "hit") ++events;
    if (row.periodId == kSlotPeriods[0] && row.xu == 100) ++positions;
  }
  EXPECT_EQ(events, 3);
  EXPECT_EQ(positions, 3);
  EXPECT_EQ(db.windowRows(2, "T").size(), 5u * 16u);  // cycles 0 (three times), 1, 2
  EXPECT_TRUE(diagnostics.lines().empty());
}

// After half the counter's period of committed cycles, a cycle id comes round again: the rows of
// the cycle that many cycles back are out of reach, neither read into a window nor updated.
TEST_F(Queries, RowsOfCyclesLongAgoAreOutOfReach) {
  const std::int64_t total = MeasurementStore::kCyclesInReach + 2;
  for (std::int64_t n = 0; n < total; ++n) {
    db.insertData({periodRow(n % 65536 == 0 ? 0 : n % 40000, "T", 15)});
  }
  // Rows 1 and 2 (the two oldest cycles) fell out of reach; row 3 is the first within it.
  EXPECT_EQ(db.reachFromId(), 3);
  db.insertData({periodRow(0, "T", 15)});  // cycle id 0 once more
  EXPECT_EQ(db.reachFromId(), 4);
  db.writeImpact(0, std::string("T"), "HCO: 1");
  std::vector<std::int64_t> hit;
  for (const MeasurementRow& row : StoreReadback::allRows(db))
    if (row.class_ == "hit") hit.push_back(row.id);
  EXPECT_EQ(hit, (std::vector<std::int64_t>{total + 1}));
  std::vector<WindowRow> positions;
  db.positionsFrom(0, "T", positions);
  for (const WindowRow& row : positions) EXPECT_GE(row.id, 4);
  EXPECT_TRUE(diagnostics.lines().empty());
}

}  // namespace
}  // namespace velk
