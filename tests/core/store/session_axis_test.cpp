/*
 * Exercises the time axis of a session, which ties each cycle's time to the range of row ids it
 * wrote. Two tests work on values alone, picking row ranges from a hand-made axis and formatting
 * times. The others write a session file through successive stores and read the axis back with
 * SessionReader. A recorded time is the run's clock origin plus the offset given to insertCycle;
 * rows stored without a time get an estimated one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"
#include "core/store/session_axis.h"
#include "core/store/session_reader.h"
#include "core/store/sqlite_handle.h"
#include "store_fixtures.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

AxisCycle timedCycle(std::int64_t first, std::int64_t last, std::int64_t time) {
  AxisCycle cycle;
  cycle.run = 1;
  cycle.firstRowId = first;
  cycle.lastRowId = last;
  cycle.timeMicros = time;
  return cycle;
}

TEST(RowsOpenedIn, SelectsCyclesByTimeRelativeToTheFirstAndJoinsNeighbours) {
  // Times relative to the first: 0, 80, 160, 400 (a gap), 480 ms; rows 1-3, 4-6, 7-9, 10-12, 13-15.
  const std::vector<AxisCycle> axis{timedCycle(1, 3, 5'000'000), timedCycle(4, 6, 5'080'000),
                                    timedCycle(7, 9, 5'160'000), timedCycle(10, 12, 5'400'000),
                                    timedCycle(13, 15, 5'480'000)};
  // A gap in time does not split a range, only a gap in row ids does: the open range from 0 gives
  // 1-15 although 240 ms lie between the cycles of rows 7-9 and 10-12. From 80'001 the cycle at
  // 80'000 is already too early and the one at 400'000 is the excluded end, which leaves 7-9.
  const struct {
    SessionTimeRange range;
    std::vector<IdRange> rows;
  } cases[] = {
      {{0, std::nullopt}, {{1, 15}}},
      {{80'000, 160'000}, {{4, 6}}},          // the end is left out
      {{80'001, 400'000}, {{7, 9}}},          // the start is taken in
      {{0, 100'000}, {{1, 6}}},               // joined
      {{400'000, std::nullopt}, {{10, 15}}},  // to the end
      {{1'000'000, std::nullopt}, {}},        // past the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rowsOpenedIn(axis, c.range), c.rows)
        << c.range.fromMicros << " to " << c.range.toMicros.value_or(-1);
  }
  // Cycles apart in rows (another process's rows between them) stay apart.
  const std::vector<AxisCycle> apart{timedCycle(1, 3, 0), timedCycle(8, 9, 80'000)};
  EXPECT_EQ(rowsOpenedIn(apart, {}), (std::vector<IdRange>{{1, 3}, {8, 9}}));
  // With no cycles there is no first time to measure from; the result is empty, not an error.
  EXPECT_TRUE(rowsOpenedIn({}, {}).empty());
}

TEST(TimeTexts, SecondsAndUtc) {
  EXPECT_EQ(secondsText(0), "0.000");
  EXPECT_EQ(secondsText(23'920'000), "23.920");
  EXPECT_EQ(secondsText(1'499), "0.001");
  // The whole seconds of -80'000 come to 0, which has no sign, so the minus must be kept
  // separately.
  EXPECT_EQ(secondsText(-80'000), "-0.080");
  EXPECT_EQ(isoUtcText(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(isoUtcText(1'797'440'681'123'456), "2026-12-16T17:04:41.123Z");
  // One millisecond before the epoch has to borrow from the previous day: the fraction becomes
  // .999 and the date steps back.
  EXPECT_EQ(isoUtcText(-1'000), "1969-12-31T23:59:59.999Z");
}

class StoredTimeAxis : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("velk-axis-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Rows left by an interrupted run with the same process id would shift the row ids the tests
    // expect.
    fs::remove_all(dir);
    fs::create_directories(dir);
    session = dir / "s.session";
  }
  void TearDown() override { fs::remove_all(dir); }

  // The origin also serves as the start time, so a cycle stored at offset 80'000 with origin
  // 1'000'000'000 is expected at 1'000'080'000.
  StoreLocation location(const std::string& positioning, std::int64_t origin) const {
    StoreLocation where{session, SessionSync::Fast};
    where.run.positioning = positioning;
    where.run.clock = RunClock::Wall;
    where.run.clockOriginMicros = origin;
    where.run.startedMicros = origin;
    return where;
  }

  fs::path dir;
  fs::path session;
  CapturedDiagnostics diagnostics;
};

TEST_F(StoredTimeAxis, EachRunAndCycleIsRecordedWithItsRows) {
  {
    // The block closes this store before the next one opens the same file and begins a second run.
    MeasurementStore store(diagnostics, location("specified", 1'000'000'000));
    ASSERT_TRUE(store.insertCycle(test::cycleRows(7, "T1"), 0));
    ASSERT_TRUE(store.insertCycle(test::cycleRows(8, "T1"), 80'000));
    // Rows stored outside a cycle's commit (tools, tests) are not on the axis of their own.
    ASSERT_TRUE(store.insertData(test::cycleRows(9, "T1")));
  }
  {
    MeasurementStore store(diagnostics, location("robust", 2'000'000'000));
    ASSERT_TRUE(store.insertCycle(test::cycleRows(1, "T2"), 40'000));
  }
  SessionReader reader(session);
  const std::vector<SessionRun> runs = reader.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].positioning, "specified");
  EXPECT_EQ(runs[1].positioning, "robust");
  EXPECT_EQ(runs[1].clock, RunClock::Wall);
  EXPECT_EQ(runs[1].startedMicros, 2'000'000'000);

  const std::vector<AxisCycle> axis = reader.timeAxis();
  ASSERT_EQ(axis.size(), 4u);
  EXPECT_EQ(axis[0].firstRowId, 1);
  EXPECT_EQ(axis[0].lastRowId, 16);
  EXPECT_EQ(axis[0].cycleId, 7);
  EXPECT_EQ(axis[0].timeMicros, 1'000'000'000);
  EXPECT_EQ(axis[1].timeMicros, 1'000'080'000);
  // The rows stored without a time follow the cycle before them, 80 ms on.
  EXPECT_TRUE(axis[2].estimated);
  // Each insert adds 16 rows, so the first run holds ids 1-16, 17-32 and 33-48, and the second run
  // goes on at 49.
  EXPECT_EQ(axis[2].firstRowId, 33);
  EXPECT_EQ(axis[2].timeMicros, 1'000'160'000);
  EXPECT_EQ(axis[3].run, runs[1].run);
  EXPECT_EQ(axis[3].firstRowId, 49);
  EXPECT_EQ(axis[3].timeMicros, 2'000'040'000);
}

// Rows written before cycle times were kept, then continued by this build: the old rows are
// timed by cycle order, ending one cycle before the first timed one.
TEST_F(StoredTimeAxis, OlderRowsOfAContinuedSessionAreTimedByCycleOrder) {
  {
    MeasurementStore store(diagnostics, location("specified", 0));
    ASSERT_TRUE(store.insertData(test::cycleRows(3, "T1")));
    ASSERT_TRUE(store.insertData(test::cycleRows(4, "T1")));
  }
  {
    SqliteConnection connection;
    connection.open(session.c_str(), SQLITE_OPEN_READWRITE);
    // Without these two tables the 32 measurement rows remain but have no recorded run or time.
    // The store opened next must be able to record its own cycle again.
    connection.execute("DROP TABLE session_cycles; DROP TABLE session_runs;");
  }
  {
    MeasurementStore store(diagnostics, location("specified", 10'000'000));
    ASSERT_TRUE(store.insertCycle(test::cycleRows(5, "T1"), 0));
  }
  const std::vector<AxisCycle> axis = SessionReader(session).timeAxis();
  ASSERT_EQ(axis.size(), 3u);
  EXPECT_TRUE(axis[0].estimated);
  EXPECT_EQ(axis[0].cycleId, 3);
  // Counting back from the first timed cycle at 10'000'000, cycle 4 lies one nominal cycle earlier
  // and cycle 3 two.
  EXPECT_EQ(axis[0].timeMicros, 10'000'000 - 2 * kNominalCycleMicros);
  EXPECT_EQ(axis[1].timeMicros, 10'000'000 - kNominalCycleMicros);
  EXPECT_FALSE(axis[2].estimated);
  EXPECT_EQ(axis[2].firstRowId, 33);
}

}  // namespace
}  // namespace velk
