// The solves of raw positions kept beside the table: on the row that holds the position, a solve
// made again replacing the first, and only the rows this process reaches in a continued session.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/stored_raw_position.h"
#include "core/store/measurement_store.h"
#include "core/store/session_context.h"
#include "core/store/sqlite_handle.h"
#include "store_fixtures.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// (row id, cycle, did, period, anchors, anchor ids, residual) of every kept solve, by row.
using Fix = std::tuple<std::int64_t, std::int64_t, std::string, std::int64_t, std::int64_t,
                       std::string, double>;

std::vector<Fix> fixesIn(const fs::path& session) {
  SqliteConnection connection;
  connection.open(session.c_str(), SQLITE_OPEN_READONLY);
  SqliteStatement query(connection.handle(),
                        "SELECT f.row_id, t.cycle_id, t.did, t.period_id, f.anchors, f.anchor_ids, "
                        "f.residual_mm FROM session_fixes AS f JOIN tof_data_table AS t ON t.id = "
                        "f.row_id ORDER BY f.row_id;");
  std::vector<Fix> fixes;
  while (query.step()) {
    fixes.emplace_back(
        std::get<std::int64_t>(query.column(0)), std::get<std::int64_t>(query.column(1)),
        std::get<std::string>(query.column(2)), std::get<std::int64_t>(query.column(3)),
        std::get<std::int64_t>(query.column(4)), std::get<std::string>(query.column(5)),
        std::get<double>(query.column(6)));
  }
  return fixes;
}

TEST(SessionFixes, ASolveIsKeptOnItsRowAndASecondSolveReplacesIt) {
  const fs::path dir = fs::temp_directory_path() / ("velk-fixes-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "day.velk";
  CapturedDiagnostics diagnostics;
  {
    MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Fast});
    store.insertData(test::cycleRows(7, "T1"));  // ids 1 to 16
    store.insertData(test::cycleRows(8, "T1"));  // ids 17 to 32
    ASSERT_TRUE(
        store.recordFix(StoredRawPosition{"T1", 7, 1, 100, 200, 0, {"A1", "A2", "A3"}, 12.5}));
    ASSERT_TRUE(store.recordFix(StoredRawPosition{"T1", 8, 7, 100, 200, 0, {"A1", "A2"}, 3.0}));
    // The slot of cycle 7 solved again, with another anchor: the later solve stands.
    ASSERT_TRUE(
        store.recordFix(StoredRawPosition{"T1", 7, 1, 100, 200, 0, {"A1", "A2", "A4"}, 8.25}));
  }
  EXPECT_EQ(fixesIn(path), (std::vector<Fix>{{2, 7, "T1", 1, 3, "A1 A2 A4", 8.25},
                                             {24, 8, "T1", 7, 2, "A1 A2", 3.0}}));
  {
    // A second process on the same session: its cycle 7 is new rows, and its solves go there.
    MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Fast});
    store.insertData(test::cycleRows(7, "T1"));  // ids 33 to 48
    ASSERT_TRUE(store.recordFix(StoredRawPosition{"T1", 7, 1, 100, 200, 0, {"A9"}, 1.0}));
  }
  const std::vector<Fix> fixes = fixesIn(path);
  ASSERT_EQ(fixes.size(), 3u);
  EXPECT_EQ(fixes[0], (Fix{2, 7, "T1", 1, 3, "A1 A2 A4", 8.25}));
  EXPECT_EQ(fixes[2], (Fix{34, 7, "T1", 1, 1, "A9", 1.0}));
  EXPECT_TRUE(diagnostics.lines().empty());
  fs::remove_all(dir);
}

// What a run knows of its installation, recorded through the store as the recording program
// would, and read back as the positions export reads it.
TEST(SessionContextRecords, NamesStationAndSiteFrameReadBackPerRun) {
  const fs::path dir = fs::temp_directory_path() / ("velk-context-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "day.velk";
  CapturedDiagnostics diagnostics;
  const RecordedSiteFrame frame{true, 0.5, 1200.0, -300.0};
  {
    MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Fast});
    store.insertCycle(test::cycleRows(1, "T1"), 0);
    ASSERT_TRUE(store.recordDeviceNames({{"T1", "forklift 2"}, {"A1", "north door"}}));
    ASSERT_TRUE(store.recordRunContext(RunContext{"hall-1", std::nullopt}));
    // Aligned later in the run: the newer record stands.
    ASSERT_TRUE(store.recordRunContext(RunContext{"hall-1", frame}));
  }
  {
    MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Fast});
    store.insertCycle(test::cycleRows(2, "T1"), 0);
    ASSERT_TRUE(store.recordDeviceNames({{"T1", "forklift 3"}}));
    ASSERT_TRUE(store.recordRunContext(RunContext{"hall-2", std::nullopt}));
  }
  SqliteConnection connection;
  connection.open(path.c_str(), SQLITE_OPEN_READONLY);
  const SessionContext context = readSessionContext(connection);
  EXPECT_EQ(context.deviceNames,
            (std::map<std::string, std::string>{{"A1", "north door"}, {"T1", "forklift 3"}}));
  ASSERT_EQ(context.runs.size(), 2u);
  EXPECT_EQ(context.runs.at(1), (RunContext{"hall-1", frame}));
  EXPECT_EQ(context.runs.at(2), (RunContext{"hall-2", std::nullopt}));
  EXPECT_TRUE(diagnostics.lines().empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velk
