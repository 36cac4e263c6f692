// The store's parts that hold logic of their own, each without the rest of the store: the SQL
// text, the commit batching, the reach of reads by cycle, the smoothed cycles kept back, the
// query decoders and the words for a storage failure.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/store/detail/commit_batching.h"
#include "core/store/detail/cycle_reach.h"
#include "core/store/detail/row_decoders.h"
#include "core/store/detail/storage_failure.h"
#include "core/store/detail/tof_statements.h"

namespace velk {
namespace {

// With `nullopt` the cycle id is left out of the row altogether, which is not the same as a cycle
// id that is present and null; the cycle id test below depends on that difference.
RowValues rowOfCycle(std::optional<std::int64_t> cycle) {
  RowValues row;
  if (cycle) row.cycleId = *cycle;
  row.did = std::string("T1");
  return row;
}

TEST(TofStatements, AnInsertNamesExactlyTheRowsColumnsAndRowsOfOneShapeShareIt) {
  RowValues row;
  row.cycleId = 5;
  row.did = std::string("T1");
  row.xu = Value<std::int64_t>{};  // present, and null
  // A column is named because it is present, whatever its value: `xu` is null here and still gets
  // its own placeholder.
  EXPECT_EQ(tof_sql::insertStatement(row.columnMap()),
            "INSERT INTO \"tof_data_table\" (\"cycle_id\", \"did\", \"xu\") VALUES (?, ?, ?);");
  RowValues other;
  other.cycleId = 9;
  other.did = std::string("T2");
  other.xu = 4;
  // The two rows differ in every value, and `xu` is null in one and 4 in the other, yet the masks
  // are equal. The mask records presence alone, so one INSERT text can serve both rows.
  EXPECT_EQ(tof_sql::columnMask(row.columnMap()), tof_sql::columnMask(other.columnMap()));
  other.yu = 1;
  EXPECT_NE(tof_sql::columnMask(row.columnMap()), tof_sql::columnMask(other.columnMap()));
  EXPECT_EQ(tof_sql::columnMask({}), 0u);
}

// A row's mask names the columns its column map names, and the INSERT built from the mask is the
// one built from the map, for rows of every shape: none, one, the first and last columns, nulls.
TEST(TofStatements, ARowsMaskGivesTheInsertOfItsColumnMap) {
  // `rows[0]` stays untouched and stands for the row with no column present.
  std::vector<RowValues> rows(6);
  rows[1].cycleId = 5;
  rows[2].id = 1;
  rows[2].misc = Value<std::string>{};
  rows[3].cycleId = 7;
  rows[3].did = std::string("T1");
  rows[3].speed = 1.5;
  rows[3].xu = Value<std::int64_t>{};
  rows[4].class_ = std::string("hit");
  rows[4].params = std::string("a,b");
  rows[4].tof14 = -2;
// Sets each column in the list to a present null, so `rows[5]` follows the column list without an
// edit here when a column is added.
#define VELK_EVERY_COLUMN(field, sql, type, sqltype, nullable) rows[5].field = Value<type>{};
  VELK_TOF_COLUMNS(VELK_EVERY_COLUMN)
#undef VELK_EVERY_COLUMN
  for (const RowValues& row : rows) {
    SCOPED_TRACE(row.toString());
    EXPECT_EQ(row.presentColumns(), tof_sql::columnMask(row.columnMap()));
    EXPECT_EQ(tof_sql::insertStatement(row.presentColumns()),
              tof_sql::insertStatement(row.columnMap()));
  }
  // A full row sets the lowest `kTofColumnCount` bits; with three columns that would be (1 << 3) -
  // 1 = 7. The shift is defined only while there are fewer than 64 columns.
  EXPECT_EQ(rows[5].presentColumns(), (std::uint64_t{1} << kTofColumnCount) - 1);
}

TEST(TofStatements, EveryUpdateByCycleReachesOnlyFromTheFirstIdInReach) {
  // Only the lower bound on the id is looked for, so the rest of each text may change freely; a
  // failure prints the statement that lost it.
  for (const std::string* text :
       {&tof_sql::updateEvent(), &tof_sql::updateRawPosition(), &tof_sql::updateSmoothedPeriod(),
        &tof_sql::selectWindow(), &tof_sql::selectWindowPositions(),
        &tof_sql::selectPositionsFrom()})
    EXPECT_NE(text->find("\"id\" >= ?"), std::string::npos) << *text;
  const std::string& cycle = tof_sql::updateSmoothedCycle();
  // Sixteen periods with two values each use 16 * 2 = 32 parameters, so the last period, 15, ends
  // at ?31 and ?32. SQLite binds ?N at index N, so code that binds this statement depends on these
  // exact numbers.
  EXPECT_NE(cycle.find("WHEN 15 THEN ?31"), std::string::npos);
  EXPECT_NE(cycle.find("WHEN 15 THEN ?32"), std::string::npos);
  EXPECT_NE(cycle.find("\"id\" >= ?35 AND \"id\" BETWEEN ?36 AND ?37;"), std::string::npos);
}

TEST(CommitBatching, EachCycleCommitsAtOnceUnlessTheSessionIsThrownAway) {
  CommitBatching durable(false);
  // True tells the caller to commit now. Without the throwaway flag the number of rows plays no
  // part: 33 rows and 1 row both commit.
  EXPECT_TRUE(durable.cycleAdded(33));
  EXPECT_TRUE(durable.cycleAdded(1));

  CommitBatching throwaway(true);
  // The loop makes one call fewer than the cycle limit; with a limit of 4 it would make three. Ten
  // rows a cycle must also stay below `kThrowawayRows` in total, or the row limit would answer
  // true too early.
  for (int cycle = 1; cycle < CommitBatching::kThrowawayCycles; ++cycle)
    ASSERT_FALSE(throwaway.cycleAdded(10)) << cycle;
  EXPECT_TRUE(throwaway.cycleAdded(10));
  // A true answer has already started the count again, without `restart()`: this cycle is one row
  // short of the row limit and still waits. The single row after it reaches the limit in the
  // second cycle.
  EXPECT_FALSE(throwaway.cycleAdded(CommitBatching::kThrowawayRows - 1));
  EXPECT_TRUE(throwaway.cycleAdded(1)) << "the rows waiting decide first";
  // Leaves one cycle waiting for `restart()` to forget. If it were still counted, the last call of
  // the loop below would reach the cycle limit and return true.
  throwaway.cycleAdded(10);
  throwaway.restart();
  for (int cycle = 1; cycle < CommitBatching::kThrowawayCycles; ++cycle)
    ASSERT_FALSE(throwaway.cycleAdded(10)) << "counted afresh after a flush";
}

TEST(CycleReach, TheOldestCycleLeavesTheReachOnceMoreThanItsSpanWereCommitted) {
  CycleReach reach(3);
  reach.startAt(101);
  EXPECT_EQ(reach.fromId(), 101);
  EXPECT_EQ(reach.firstIdOfThisProcess(), 101);
  // The ids are the first ids of successive cycles, 16 rows apart: 101, 117, 133, 149.
  reach.cycleCommitted(101);
  reach.cycleCommitted(117);
  EXPECT_EQ(reach.fromId(), 101);
  reach.cycleCommitted(133);
  EXPECT_EQ(reach.fromId(), 101) << "three cycles: all in reach";
  // The fourth cycle exceeds the span of 3, so 101 drops out and the bound moves to 117, the
  // oldest of those left.
  reach.cycleCommitted(149);
  EXPECT_EQ(reach.fromId(), 117);
  reach.cycleCommitted(50);  // a row bringing its own id: never before this process's first
  // The commit of 50 still counts as a cycle: 117 leaves and the bound moves on to 133. The small
  // id does not pull it back.
  EXPECT_EQ(reach.fromId(), 133);
}

TEST(CycleReach, ACyclesIdIsTheFirstItsRowsCarry) {
  // The row without a cycle id is passed over, and 7 wins over 8 because it comes first.
  EXPECT_EQ(cycleIdOf({rowOfCycle(std::nullopt), rowOfCycle(7), rowOfCycle(8)}), 7);
  RowValues nullCycle = rowOfCycle(std::nullopt);
  nullCycle.cycleId = Value<std::int64_t>{};  // present, null
  EXPECT_EQ(cycleIdOf({nullCycle}), std::nullopt);
  EXPECT_EQ(cycleIdOf({}), std::nullopt);
}

TEST(RowDecoders, WindowRowsAndRangesTakeNullsAndRefuseOtherTypes) {
  // The values are given by position: cycle id first, period id second, `xu` third and the row id
  // last. A SELECT decoded this way must keep that order.
  const WindowRow row = windowRowOf({SqlValue(std::int64_t{5}), SqlValue(std::monostate{}),
                                     SqlValue(std::int64_t{-3}), SqlValue(std::int64_t{4}),
                                     SqlValue(std::int64_t{77})});
  EXPECT_EQ(row.cycleId, 5);
  EXPECT_FALSE(row.periodId.has_value());
  EXPECT_EQ(row.xu, -3);
  EXPECT_EQ(row.id, 77);
  // A null is accepted for the period id above but refused for the cycle id, without which a row
  // belongs to no window.
  EXPECT_THROW(
      windowRowOf({SqlValue(std::monostate{}), SqlValue(std::int64_t{1}), SqlValue(std::int64_t{1}),
                   SqlValue(std::int64_t{1}), SqlValue(std::int64_t{1})}),
      DatabaseError);
  EXPECT_THROW(
      windowRowOf({SqlValue(std::int64_t{1}), SqlValue(std::string("x")), SqlValue(std::int64_t{1}),
                   SqlValue(std::int64_t{1}), SqlValue(std::int64_t{1})}),
      DatabaseError);
  // A missing range reads as 0, so callers cannot tell it from a stored 0. A real number such as
  // 2.5 throws instead of being cut to 2.
  EXPECT_EQ(anchorRangeOf(SqlValue(std::monostate{})), 0);
  EXPECT_EQ(anchorRangeOf(SqlValue(std::int64_t{812})), 812);
  EXPECT_THROW(anchorRangeOf(SqlValue(2.5)), DatabaseError);
}

TEST(StorageFailure, OnlyTheStoragesOwnFailuresStopTheStoreAndTheyAreSaidInWords) {
  // SQLite's extended codes carry the primary code in their low byte: SQLITE_IOERR_WRITE is 778,
  // and 778 & 255 = 10, which is SQLITE_IOERR. Both plain and extended codes have to be sorted
  // correctly.
  EXPECT_TRUE(isStorageFailure(SQLITE_FULL));
  EXPECT_TRUE(isStorageFailure(SQLITE_IOERR_WRITE));
  EXPECT_FALSE(isStorageFailure(SQLITE_CONSTRAINT_NOTNULL));
  EXPECT_FALSE(isStorageFailure(SQLITE_MISMATCH));
  // The same SQLite code gives different words here, since the system's errno tells a full disk
  // from a file size limit. An errno of 0 adds nothing, which leaves the bare "write error" below.
  EXPECT_EQ(storageFailureReason(SQLITE_IOERR_WRITE, ENOSPC), "disk full");
  EXPECT_EQ(storageFailureReason(SQLITE_IOERR_WRITE, EFBIG), "file size limit reached");
  EXPECT_EQ(storageFailureReason(SQLITE_READONLY, 0), "the session file can no longer be written");
  EXPECT_EQ(storageFailureReason(SQLITE_IOERR_WRITE, EIO),
            "write error: " + std::string(std::strerror(EIO)));
  EXPECT_EQ(storageFailureReason(SQLITE_IOERR, 0), "write error");

  // The exception's message and its code disagree on purpose: the reason comes out as "disk full",
  // so it follows the code and not the text.
  const auto stop =
      writeStopFor(DatabaseError("disk I/O error", SQLITE_FULL), "insertData failed", std::nullopt);
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->reason, "disk full");
  EXPECT_EQ(stop->detail, "insertData failed");
  // A constraint failure concerns one row, so there is no stop and later writes may go on.
  EXPECT_FALSE(writeStopFor(DatabaseError("no", SQLITE_CONSTRAINT), "x", std::nullopt));
}

}  // namespace
}  // namespace velk
