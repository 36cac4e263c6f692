/*
 * Checks when a tag's window of rows is served from memory and when the table is read again. A
 * plain vector plays the table, and the cache reaches it only through a reader that counts its
 * calls. Tests change the vector, tell the cache about the change, and compare the window it
 * returns with one filtered directly from the vector. The read count and the version then show how
 * the cache got there. A change made on one side only makes the two windows differ, unless it lies
 * outside the window.
 */
#include "core/store/detail/window_cache.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velk {
namespace {

// The table as the cache's reader sees it: one tag's rows, read by cycle from some cycle on.
class WindowCacheTest : public ::testing::Test {
 protected:
  // Twelve cycles of 16 rows take the ids 1 to 192, so cycle c ends at id 16 * c. The tag has to
  // be followed before a window is asked for, because `followTag` gives the number that the other
  // calls take.
  WindowCacheTest() {
    for (std::int64_t cycle = 1; cycle <= 12; ++cycle) addCycle(cycle);
    t1 = cache.followTag("T1");
  }

  // Changes the table alone; a test that wants the cache to know the rows must also call
  // `rowsInserted`.
  void addCycle(std::int64_t cycle) {
    for (std::int64_t period = 0; period < 16; ++period)
      table.push_back(WindowRow{cycle, period, std::nullopt, std::nullopt, ++lastId});
  }
  // The same cycle in the form the store inserts it. These rows carry no ids, so the ids are
  // handed over separately.
  std::vector<RowValues> cycleRows(std::int64_t cycle) const {
    std::vector<RowValues> rows;
    for (std::int64_t period = 0; period < 16; ++period) {
      RowValues row;
      row.cycleId = cycle;
      row.periodId = period;
      row.did = std::string("T1");
      rows.push_back(row);
    }
    return rows;
  }

  const std::vector<WindowRow>& window(std::int64_t last) {
    return cache.windowRows(t1, last, state, read, version);
  }
  // The right answer worked out from the table on each call: both ends of the cycle range are
  // included, and rows below the reach are left out.
  std::vector<WindowRow> expected(std::int64_t last) const {
    std::vector<WindowRow> rows;
    for (const WindowRow& row : table)
      if (row.cycleId >= firstCycleOfWindow(last) && row.cycleId <= last &&
          row.id >= state.reachFromId)
        rows.push_back(row);
    return rows;
  }

  std::vector<WindowRow> table;
  std::int64_t lastId = 0;
  int reads = 0;
  // The reader has no upper cycle limit, so one read also brings in rows later than the window
  // asked for. It looks at `state` when it is called, so a reach changed by a test takes effect at
  // the next read.
  WindowCache::ReadFrom read = [this](std::int64_t first, const std::string&,
                                      std::vector<WindowRow>& out) {
    ++reads;
    out.clear();
    for (const WindowRow& row : table)
      if (row.cycleId >= first && row.id >= state.reachFromId) out.push_back(row);
  };
  WindowCache::TableState state;
  std::uint64_t version = 0;
  WindowCache cache;
  std::size_t t1 = 0;
};

TEST_F(WindowCacheTest, KeepsTheWindowUntilTheTagsRowsChangeAndCutsTheNextFromMemory) {
  EXPECT_FALSE(cache.windowKept(t1, 11, state));
  EXPECT_EQ(window(11), expected(11));
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(cache.windowKept(t1, 11, state));
  EXPECT_FALSE(cache.windowKept(t1, 12, state)) << "another last cycle is another window";
  const std::uint64_t first = version;

  // The store inserts a cycle: the window is cut again from memory, with the new rows.
  addCycle(13);
  std::vector<std::int64_t> ids;
  // After cycle 13 `lastId` is 208, so the ids run from 193 to 208, one for each row and in the
  // same order.
  for (std::int64_t id = lastId - 15; id <= lastId; ++id) ids.push_back(id);
  cache.rowsInserted(cycleRows(13), ids);
  // Even the window ending at 11 is let go, although cycle 13 lies outside it: new rows for the
  // tag are enough.
  EXPECT_FALSE(cache.windowKept(t1, 11, state));
  EXPECT_EQ(window(13), expected(13));
  EXPECT_EQ(reads, 1) << "the rows were known";
  EXPECT_NE(version, first);
}

TEST_F(WindowCacheTest, ARawPositionIsTakenIntoTheKeptWindowAndALostOneLetsItGo) {
  window(11);
  const std::uint64_t before = version;
  cache.rawPositionStored("T1", 5, 7, 1234, -5);
  // The table gets the same change, so that `expected` can confirm what the cache did to its kept
  // rows.
  for (WindowRow& row : table)
    if (row.cycleId == 5 && row.periodId == 7) row.xu = 1234, row.yu = -5;
  EXPECT_TRUE(cache.windowKept(t1, 11, state));
  EXPECT_EQ(window(11), expected(11));
  EXPECT_NE(version, before);

  cache.rawPositionStored("T1", 1, 0, 9, 9);  // outside the window: nothing to change
  const std::uint64_t unchanged = version;
  window(11);
  EXPECT_EQ(version, unchanged);

  // The kept window goes, but the rows in memory stay known: the window is cut again and the read
  // count remains 1.
  cache.rawPositionLost("T1");
  EXPECT_FALSE(cache.windowKept(t1, 11, state));
  EXPECT_EQ(window(11), expected(11));
  EXPECT_EQ(reads, 1);
}

TEST_F(WindowCacheTest, AFailedWriteOrRowsNotStoredHaveTheTableReadAgain) {
  window(11);
  // A changed failure count does not touch a window already kept; it only stops the next one from
  // being cut from memory.
  state.failures = 1;
  EXPECT_TRUE(cache.windowKept(t1, 11, state)) << "a kept window stays what was read";
  window(12);
  EXPECT_EQ(reads, 2) << "after a failure the next window is read from the table";

  // Stronger than a failure: the kept window goes as well, so asking for the same last cycle costs
  // a third read.
  cache.rowsNotStored();
  EXPECT_FALSE(cache.windowKept(t1, 12, state));
  EXPECT_EQ(window(12), expected(12));
  EXPECT_EQ(reads, 3);
}

TEST_F(WindowCacheTest, TheReachMovingLeavesOutTheRowsBeyondIt) {
  window(11);
  // 16 * 4 + 1 = 65 is the first id of cycle 5; id 64, the last of cycle 4, is just out of reach.
  state.reachFromId = 16 * 4 + 1;  // cycles 1 to 4 are beyond reach
  EXPECT_FALSE(cache.windowKept(t1, 11, state));
  EXPECT_EQ(window(11), expected(11));
  EXPECT_EQ(window(11).front().cycleId, 5);
}

TEST_F(WindowCacheTest, OnlyFollowedTagsAreKeptAndFollowingAgainStartsAfresh) {
  cache.rawPositionStored("T2", 5, 7, 1, 1);  // not followed: nothing to do
  window(11);
  EXPECT_EQ(cache.followTag("T1"), t1) << "the same number, afresh";
  EXPECT_FALSE(cache.windowKept(t1, 11, state));
  window(11);
  // Following the tag again dropped its rows as well as its window, hence the second read.
  EXPECT_EQ(reads, 2);
}

TEST_F(WindowCacheTest, AReadThatThrowsLeavesNothingKnown) {
  WindowCache::ReadFrom failing = [](std::int64_t, const std::string&, std::vector<WindowRow>&) {
    throw std::runtime_error("disk I/O error");
  };
  EXPECT_THROW(cache.windowRows(t1, 11, state, failing, version), std::runtime_error);
  EXPECT_FALSE(cache.windowKept(t1, 11, state));
  // The failed read leaves no half-filled window behind, and the next call with a working reader
  // gets the full one.
  EXPECT_EQ(window(11), expected(11));
}

}  // namespace
}  // namespace velk
