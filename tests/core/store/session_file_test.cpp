#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/runtime/diagnostics.h"
#include "core/store/detail/tof_statements.h"
#include "core/store/measurement_store.h"
#include "core/store/session_file.h"
#include "core/store/session_reader.h"
#include "core/store/sqlite_handle.h"
#include "core/store/store_readback.h"
#include "store_fixtures.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class SessionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("velk-session-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs SQL on a plain connection, as another program would have made the file.
  static void runSql(const fs::path& path, const std::string& sql) {
    SqliteConnection connection;
    connection.open(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    connection.execute(sql);
  }
  static std::int64_t pragma(const fs::path& path, const std::string& name) {
    SqliteConnection connection;
    connection.open(path.c_str(), SQLITE_OPEN_READONLY);
    SqliteStatement statement(connection.handle(), "PRAGMA " + name + ";");
    statement.step();
    const SqlValue value = statement.column(0);
    return std::get<std::int64_t>(value);
  }

  fs::path dir;
  CapturedDiagnostics diagnostics;
};

TEST_F(SessionFile, ANewSessionHasTheTableTheMarkerAndAWriteAheadJournal) {
  const fs::path path = dir / "new.velk";
  {
    MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Durable});
    store.open();
    EXPECT_EQ(store.schemaVersion(), MeasurementStore::kSchemaVersion);
    store.insertData(test::cycleRows(7, "T1"));
  }
  EXPECT_EQ(pragma(path, "application_id"), kSessionApplicationId);
  EXPECT_EQ(pragma(path, "user_version"), MeasurementStore::kSchemaVersion);
  SqliteConnection connection;
  connection.open(path.c_str(), SQLITE_OPEN_READONLY);
  SqliteStatement mode(connection.handle(), "PRAGMA journal_mode;");
  mode.step();
  EXPECT_EQ(std::get<std::string>(mode.column(0)), "wal");
  // The same CREATE TABLE as a table in memory, and no index beside it: rows are found by id.
  SqliteStatement schema(connection.handle(),
                         "SELECT sql FROM sqlite_master WHERE tbl_name = 'tof_data_table' "
                         "ORDER BY name;");
  std::vector<std::string> statements;
  while (schema.step()) statements.push_back(std::get<std::string>(schema.column(0)));
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ("CREATE TABLE \"tof_data_table\"" +
                MeasurementStore::createTableStatement().substr(
                    std::string("CREATE TABLE IF NOT EXISTS \"tof_data_table\"").size()),
            statements[0] + ";");
  EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(SessionFile, ASessionReopenedContinuesWithTheNextIds) {
  const fs::path path = dir / "day.velk";
  {
    MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Fast});
    store.insertData(test::cycleRows(1, "T1"));
  }
  MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Fast});
  store.insertData(test::cycleRows(2, "T1"));
  const auto rows = StoreReadback::allRows(store);
  ASSERT_EQ(rows.size(), 32u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, static_cast<int>(i + 1));
  EXPECT_EQ(rows[16].cycleId, 2);
}

// Every kind of file that is not a session is refused, by the writer and the reader alike, with
// one line naming the file and why, and the file is left exactly as it was.
TEST_F(SessionFile, AFileThatIsNotASessionIsRefusedAndLeftAsItWas) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* why;
  } cases[] = {
      {"text", [](const fs::path& p) { std::ofstream(p) << "cycle_id,did\n1,T1\n"; },
       "it is not a database"},
      {"short text", [](const fs::path& p) { std::ofstream(p) << "hi"; }, "it is not a database"},
      {"another program's database",
       [](const fs::path& p) { runSql(p, "CREATE TABLE notes (id INTEGER, text TEXT);"); },
       "a database of another application"},
      {"a session of another schema version",
       [](const fs::path& p) {
         runSql(p, "CREATE TABLE x (a); PRAGMA application_id = " +
                       std::to_string(kSessionApplicationId) + "; PRAGMA user_version = 3;");
       },
       "schema version 3"},
      {"the marker on a different table",
       [](const fs::path& p) {
         runSql(p,
                "CREATE TABLE \"tof_data_table\" (\"id\" INTEGER, \"cycle_id\" INTEGER); "
                "PRAGMA application_id = " +
                    std::to_string(kSessionApplicationId) + "; PRAGMA user_version = 1;");
       },
       "measurement table is not the one"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir / "candidate";
    fs::remove(path);
    c.make(path);
    const std::string before = contents(path);
    try {
      MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Durable});
      store.open();
      ADD_FAILURE() << c.name << ": opened for writing";
    } catch (const NotASessionError& error) {
      EXPECT_THAT(error.what(), HasSubstr(path.string() + " is not a velk session file")) << c.name;
      EXPECT_THAT(error.what(), HasSubstr(c.why)) << c.name;
    }
    try {
      SessionReader reader(path);
      ADD_FAILURE() << c.name << ": opened for reading";
    } catch (const NotASessionError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.why)) << c.name;
    }
    EXPECT_EQ(contents(path), before) << c.name;
    EXPECT_FALSE(fs::exists(path.string() + "-wal")) << c.name;
  }
}

TEST_F(SessionFile, AReaderRefusesAMissingOrEmptyFileThatAWriterWouldStartFresh) {
  const fs::path missing = dir / "missing.velk";
  EXPECT_THROW(SessionReader{missing}, NotASessionError);
  EXPECT_FALSE(fs::exists(missing));
  const fs::path empty = dir / "empty.velk";
  std::ofstream{empty};
  try {
    SessionReader reader(empty);
    ADD_FAILURE() << "an empty file was read as a session";
  } catch (const NotASessionError& error) {
    EXPECT_THAT(error.what(), HasSubstr("it is empty"));
  }
  MeasurementStore store(diagnostics, StoreLocation{empty, SessionSync::Fast});
  store.insertData(test::cycleRows(3, "T2"));
  store.flush();
  SessionReader reader(empty);
  EXPECT_EQ(reader.rowCount(), 16);
}

// A live session's rows reach another connection with the next cycle's commit, holding the
// updates made to them by then (the open cycle is the one a crash loses); updates made later
// reach it with the commit after them (or a flush).
TEST_F(SessionFile, AnotherConnectionSeesCommittedCyclesAndUpdatesOnceCommitted) {
  const fs::path path = dir / "live.velk";
  MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Durable});
  store.insertData(test::cycleRows(1, "T1"));
  store.writeRawPosition(1, "T1", {Point2{1500.7, -20.2}}, 900.0, 0);
  EXPECT_EQ(SessionReader(path).rowCount(), 0);  // the open cycle
  store.insertData(test::cycleRows(2, "T1"));
  auto xuOfFirstSlot = [&] {
    SessionReader reader(path);
    std::optional<std::int64_t> xu;
    reader.forEachRowBatch(100, [&](const std::vector<MeasurementRow>& rows) {
      for (const MeasurementRow& row : rows)
        if (row.cycleId == 1 && row.periodId == 0) xu = row.xu;
      return true;
    });
    return xu;
  };
  SessionReader before(path);
  EXPECT_EQ(before.rowCount(), 16);
  EXPECT_EQ(xuOfFirstSlot(), std::optional<std::int64_t>(1500));
  store.writeRawPosition(1, "T1", {Point2{1600.0, 0.5}}, 900.0, 0);
  EXPECT_EQ(xuOfFirstSlot(), std::optional<std::int64_t>(1500));
  store.insertData(test::cycleRows(3, "T1"));
  EXPECT_EQ(xuOfFirstSlot(), std::optional<std::int64_t>(1600));
  EXPECT_EQ(SessionReader(path).rowCount(), 32);
  store.flush();
  EXPECT_EQ(SessionReader(path).rowCount(), 48);
  // The reader that started before keeps its snapshot.
  EXPECT_EQ(before.rowCount(), 16);
  EXPECT_TRUE(diagnostics.lines().empty());
}

// A store in a file gives exactly the rows (ids, values, updates) of a store in memory.
TEST_F(SessionFile, AFileStoreHoldsWhatAMemoryStoreHolds) {
  CapturedDiagnostics memoryDiagnostics;
  MeasurementStore memory(memoryDiagnostics);
  MeasurementStore file(diagnostics, StoreLocation{dir / "same.velk", SessionSync::Fast});
  for (MeasurementStore* store : {&memory, &file}) {
    for (std::int64_t cycle = 10; cycle < 14; ++cycle) {
      auto rows = test::cycleRows(cycle, "T1");
      rows.insert(rows.begin(), test::a2aRow(cycle, "A2", "A1", 1, 2, std::nullopt, 4));
      store->insertData(rows);
      store->writeRawPosition(cycle - 1, "T1", {Point2{100.5, 200.5}}, 3.0, 1);
      store->writeImpact(cycle - 1, std::string("T1"), "HCO: 1, MBY: 2");
      store->writeSmoothedPositions(cycle - 1, "T1", std::vector<double>(16, 7.5),
                                    std::vector<double>(16, -7.5));
    }
    EXPECT_EQ(store->updateRowParams(1, "p"), 1);
    store->flush();
  }
  EXPECT_EQ(StoreReadback::allRows(memory), StoreReadback::allRows(file));
  EXPECT_EQ(memory.windowRows(12, "T1"), file.windowRows(12, "T1"));
}

// The smoothing rewrites recent cycles many times; the table keeps only the last values. In a live
// session a cycle's rows reach the file with the next cycle's commit, holding the values written
// by then; the values written later follow (by a flush at the latest).
TEST_F(SessionFile, SmoothedCyclesWrittenAgainReachTheFileWithTheirLastValues) {
  const fs::path path = dir / "smoothed.velk";
  MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Durable});
  store.insertData(test::cycleRows(1, "T1"));
  store.insertData(test::cycleRows(2, "T1"));
  std::array<double, kPeriodsPerCycle> xs{};
  std::array<double, kPeriodsPerCycle> ys{};
  for (int round = 1; round <= 3; ++round) {
    xs.fill(100.0 * round);
    ys.fill(-100.0 * round);
    store.writeSmoothedPositions(1, "T1", xs, ys);
    store.writeSmoothedPositions(2, "T1", xs, ys);
  }
  auto xOf = [&](std::int64_t cycle) {
    SessionReader reader(path);
    std::vector<std::optional<std::int64_t>> x;
    reader.forEachRowBatch(100, [&](const std::vector<MeasurementRow>& rows) {
      for (const MeasurementRow& row : rows)
        if (row.cycleId == cycle) x.push_back(row.x);
      return true;
    });
    return x;
  };
  store.insertData(test::cycleRows(3, "T1"));
  // Cycles 1 and 2 are in the file; their smoothed values, which may still change, follow once
  // final (or with a flush).
  EXPECT_EQ(xOf(1), std::vector<std::optional<std::int64_t>>(16, std::nullopt));
  EXPECT_EQ(xOf(2), std::vector<std::optional<std::int64_t>>(16, std::nullopt));
  EXPECT_TRUE(xOf(3).empty());  // the open cycle
  store.flush();
  EXPECT_EQ(xOf(1), std::vector<std::optional<std::int64_t>>(16, 300));
  EXPECT_EQ(xOf(2), std::vector<std::optional<std::int64_t>>(16, 300));
  EXPECT_EQ(xOf(3), std::vector<std::optional<std::int64_t>>(16, std::nullopt));

  // A write for rows not inserted yet finds none, as it always did: the rows come after it.
  xs.fill(7.0);
  store.writeSmoothedPositions(4, "T1", xs, ys);
  store.insertData(test::cycleRows(4, "T1"));
  store.flush();
  EXPECT_EQ(xOf(4), std::vector<std::optional<std::int64_t>>(16, std::nullopt));

  // Later writes win whichever way they were made.
  xs.fill(11.0);
  store.writeSmoothedPositions(3, "T1", xs, ys);
  store.writeSmoothedPositions(3, "T1", std::vector<double>(16, 12.0), std::vector<double>(16, 0));
  store.flush();
  EXPECT_EQ(xOf(3), std::vector<std::optional<std::int64_t>>(16, 12));
  store.writeSmoothedPositions(3, "T1", std::vector<double>(16, 13.0), std::vector<double>(16, 0));
  store.writeSmoothedPositions(3, "T1", xs, ys);
  EXPECT_EQ(StoreReadback::allRows(store)[32].x, 11);
  EXPECT_TRUE(diagnostics.lines().empty());
}

// A throwaway session commits several cycles at once; a flush still leaves every row and
// update visible to another connection (the replay's export reads through one).
TEST_F(SessionFile, AThrowawaySessionHoldsEveryCycleOnceFlushed) {
  const fs::path path = dir / "throwaway.velk";
  MeasurementStore store(diagnostics, StoreLocation{path, SessionSync::Throwaway});
  std::array<double, kPeriodsPerCycle> xs{};
  std::array<double, kPeriodsPerCycle> ys{};
  xs.fill(5.0);
  for (std::int64_t cycle = 1; cycle <= 200; ++cycle) {
    store.insertData(test::cycleRows(cycle, "T1"));
    store.writeRawPosition(cycle, "T1", {Point2{10.0, 20.0}}, 0.0, 0);
    store.writeSmoothedPositions(cycle, "T1", xs, ys);
  }
  store.flush();
  SessionReader reader(path);
  EXPECT_EQ(reader.rowCount(), 200 * 16);
  std::size_t smoothed = 0;
  std::size_t positioned = 0;
  reader.forEachRowBatch(1000, [&](const std::vector<MeasurementRow>& rows) {
    for (const MeasurementRow& row : rows) {
      smoothed += row.x == 5 ? 1 : 0;
      positioned += row.xu == 10 ? 1 : 0;
    }
    return true;
  });
  EXPECT_EQ(smoothed, 200u * 16u);
  EXPECT_EQ(positioned, 200u);
  EXPECT_TRUE(diagnostics.lines().empty());
}

// A batch whose insert fails part-way (when it goes into the file, a flush at the latest) loses its
// rows and nothing else: the updates made since the last commit stay, and the ids go on after the
// batch's (which the rows after it hold already).
TEST_F(SessionFile, AFailedBatchTakesBackItsRowsOnlyAndTheIdsGoOn) {
  const fs::path path = dir / "refusing.velk";
  for (SessionSync sync : {SessionSync::Fast, SessionSync::Throwaway}) {
    fs::remove(path);
    MeasurementStore store(diagnostics, StoreLocation{path, sync});
    store.insertData(test::cycleRows(1, "T1"));
    store.flush();  // a throwaway session's transaction stays open across cycles
    // Another program's trigger refuses one device's rows while the batch runs.
    runSql(path,
           "CREATE TRIGGER refuse BEFORE INSERT ON tof_data_table WHEN NEW.did = 'BAD' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    store.writeRawPosition(1, "T1", {Point2{1500.0, 20.0}}, 0.0, 0);
    auto batch = test::cycleRows(2, "T1");
    batch.insert(batch.begin() + 3, test::periodRow(2, "BAD", 0));
    store.insertData(batch);
    store.flush();
    ASSERT_EQ(diagnostics.lines().size(), 1u);
    // In the words of the refused row's own INSERT, however many rows went in with it (with the
    // id the store gave it, the first column).
    EXPECT_THAT(diagnostics.lines()[0],
                HasSubstr("insertData failed: " +
                          tof_sql::insertStatement(batch[3].presentColumns() | 1U) + ": refused"));
    diagnostics.clear();

    store.insertData(test::cycleRows(3, "T1"));
    store.flush();
    SessionReader reader(path);
    std::vector<std::int64_t> ids;
    std::optional<std::int64_t> xu;
    reader.forEachRowBatch(100, [&](const std::vector<MeasurementRow>& rows) {
      for (const MeasurementRow& row : rows) {
        ids.push_back(row.id);
        EXPECT_NE(row.cycleId, 2);
        if (row.cycleId == 1 && row.periodId == 0) xu = row.xu;
      }
      return true;
    });
    ASSERT_EQ(ids.size(), 32u);
    for (std::size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(ids[i], static_cast<std::int64_t>(i < 16 ? i + 1 : i + 1 + 17));
    EXPECT_EQ(xu, std::optional<std::int64_t>(1500));
    EXPECT_TRUE(diagnostics.lines().empty());
  }
}

// The same calls give the same table in a throwaway session (which keeps smoothed values back
// for many cycles) as in memory, also when the cycle counter goes back and a cycle's values are
// written before its rows exist.
TEST_F(SessionFile, AThrowawaySessionEndsWithTheRowsOfAMemoryStore) {
  CapturedDiagnostics memoryDiagnostics;
  MeasurementStore memory(memoryDiagnostics);
  MeasurementStore file(diagnostics, StoreLocation{dir / "same.velk", SessionSync::Throwaway});
  const std::vector<std::int64_t> cycles{10, 11, 12, 13, 3, 4, 5, 12, 13, 14};
  for (MeasurementStore* store : {&memory, &file}) {
    std::array<double, kPeriodsPerCycle> xs{};
    std::array<double, kPeriodsPerCycle> ys{};
    for (std::size_t i = 0; i < cycles.size(); ++i) {
      const std::int64_t cycle = cycles[i];
      xs.fill(static_cast<double>(i));
      ys.fill(-static_cast<double>(i));
      store->writeSmoothedPositions(cycle + 1, "T1", xs, ys);  // rows not there yet
      store->insertData(test::cycleRows(cycle, "T1"));
      store->writeSmoothedPositions(cycle - 1, "T1", xs, ys);
    }
    store->flush();
  }
  EXPECT_EQ(StoreReadback::allRows(memory), StoreReadback::allRows(file));
  EXPECT_TRUE(diagnostics.lines().empty());
}

// A continued session holds an earlier process's rows: this process's windows and updates never
// reach them, whatever their cycle ids.
TEST_F(SessionFile, AContinuedSessionKeepsTheEarlierRunApart) {
  const fs::path path = dir / "continued.velk";
  {
    MeasurementStore first(diagnostics, StoreLocation{path, SessionSync::Fast});
    for (std::int64_t cycle = 1; cycle <= 3; ++cycle)
      first.insertData(test::cycleRows(cycle, "T1"));
    first.writeRawPosition(2, "T1", {Point2{100.0, 200.0}}, 0.0, 0);
  }
  MeasurementStore second(diagnostics, StoreLocation{path, SessionSync::Fast});
  EXPECT_EQ(second.reachFromId(), 49);
  EXPECT_EQ(second.firstIdOfThisProcess(), 49);
  second.insertData(test::cycleRows(2, "T1"));
  EXPECT_EQ(second.windowRows(3, "T1").size(), 16u);
  second.writeRawPosition(2, "T1", {Point2{300.0, 400.0}}, 0.0, 0);
  std::vector<std::optional<std::int64_t>> xus;
  for (const MeasurementRow& row : StoreReadback::allRows(second))
    if (row.cycleId == 2 && row.periodId == kSlotPeriods[0]) xus.push_back(row.xu);
  EXPECT_EQ(xus, (std::vector<std::optional<std::int64_t>>{100, 300}));
  EXPECT_TRUE(diagnostics.lines().empty());
}

}  // namespace
}  // namespace velk
