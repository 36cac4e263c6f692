// The store finds the rows of a cycle by id, with no index in the table: on a session file on
// disk, every read and update by cycle must give what the same statement over the whole table
// gives. A plain model of the table (every row, every update applied to all rows it names) is the
// reference, over streams whose cycle ids repeat, go back beyond the rows known one by one, and
// wrap, and over a session continued by a second process, of this schema and of the one before.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/model/slot_period.h"
#include "core/store/sqlite_handle.h"
#include "core/store/store_readback.h"
#include "store_fixtures.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

struct ModelRow {
  std::int64_t id = 0;
  std::int64_t cycle = 0;
  std::string did;
  std::optional<std::int64_t> period;
  std::optional<std::string> dida2a;
  std::optional<std::int64_t> tof1, xu, yu, zu, x, y;
  std::optional<std::string> class_, params;
};

class Model {
 public:
  std::vector<ModelRow> rows;
  std::int64_t processFirst = 1;

  void insert(const std::vector<RowValues>& batch) {
    for (const RowValues& values : batch) {
      ModelRow row;
      row.id = static_cast<std::int64_t>(rows.size()) + 1;
      row.cycle = *presentValue(values.cycleId);
      row.did = *presentValue(values.did);
      if (const auto* period = presentValue(values.periodId)) row.period = *period;
      if (const auto* other = presentValue(values.dida2a)) row.dida2a = *other;
      if (const auto* tof = presentValue(values.tof1)) row.tof1 = *tof;
      rows.push_back(row);
    }
  }
  // The rows an update by cycle reaches: this process's, of the cycle, device and period.
  template <class Change>
  void update(std::int64_t cycle, const std::string& did, std::optional<std::int64_t> period,
              Change change) {
    for (ModelRow& row : rows) {
      if (row.id < processFirst || row.cycle != cycle || row.did != did) continue;
      if (period ? row.period != period : !(row.period && *row.period >= 0 && *row.period < 16))
        continue;
      change(row);
    }
  }
};

// One batch of a cycle: every period row of each tag (a few with the anchor they ranged with),
// then one anchor-to-anchor row per anchor.
std::vector<RowValues> batchOf(std::int64_t cycle, std::mt19937& random) {
  std::vector<RowValues> rows;
  for (const char* tag : {"T1", "T2", "T3"}) {
    for (std::int64_t period = 0; period < 16; ++period) {
      RowValues row = test::periodRow(cycle, tag, period);
      if (period == 2) row.dida2a = std::string("A1");
      rows.push_back(row);
    }
  }
  for (const char* anchor : {"A1", "A2", "A3"}) {
    RowValues row = test::a2aRow(cycle, anchor, anchor == std::string("A1") ? "A2" : "A1",
                                 static_cast<std::int64_t>(random() % 5000), std::nullopt, 7, 8);
    rows.push_back(row);
  }
  return rows;
}

struct Stream {
  fs::path path;
  Model model;
  std::mt19937 random{7};
  std::int64_t nextCycle = 1;
  std::vector<std::int64_t> inserted;  // the cycle of every batch, in order
};

std::int64_t pickCycle(Stream& run) {
  const std::uint32_t kind = run.random() % 20;
  if (kind == 0 && run.inserted.size() > 100)  // far back: beyond the rows known one by one
    return run.inserted[run.inserted.size() - 100 - run.random() % 20];
  if (kind == 1 && !run.inserted.empty())  // the latest cycle again
    return run.inserted.back();
  if (kind == 2) {  // the counter wraps
    run.nextCycle = 0;
    return run.nextCycle++;
  }
  return run.nextCycle++;
}

// A cycle with rows in reach: one of the latest, or now and then one far back.
std::int64_t updatedCycle(Stream& run) {
  const std::size_t n = run.inserted.size();
  if (run.random() % 8 == 0) return run.inserted[run.random() % n];
  return run.inserted[n - 1 - run.random() % std::min<std::size_t>(n, 4)];
}

void checkReads(MeasurementStore& store, Stream& run) {
  for (const char* tag : {"T1", "T2"}) {
    const std::int64_t first = updatedCycle(run);
    std::vector<WindowRow> read;
    store.positionsFrom(first, tag, read);
    std::vector<std::int64_t> expected;
    for (const ModelRow& row : run.model.rows)
      if (row.id >= run.model.processFirst && row.cycle >= first && row.did == tag)
        expected.push_back(row.id);
    std::vector<std::int64_t> got;
    for (const WindowRow& row : read) got.push_back(row.id);
    ASSERT_EQ(got, expected) << "positions of " << tag << " from cycle " << first;
    for (const WindowRow& row : read) {
      const ModelRow& model = run.model.rows[static_cast<std::size_t>(row.id - 1)];
      ASSERT_EQ(row.xu, model.xu) << row.id;
    }
  }
  for (const auto& [did, other] : {std::pair{"A1", "A2"}, std::pair{"A2", "A1"}}) {
    std::vector<std::int64_t> expected;
    for (auto row = run.model.rows.rbegin(); row != run.model.rows.rend() && expected.size() < 32;
         ++row) {
      if (row->did != did || row->dida2a != std::optional<std::string>(other)) continue;
      for (std::int64_t value :
           {row->tof1.value_or(0), std::int64_t{0}, std::int64_t{7}, std::int64_t{8}})
        expected.push_back(value);
    }
    ASSERT_EQ(store.recentAnchorRanges(did, other), expected) << did << " ranging with " << other;
  }
}

// Inserts `batches` cycles, updating and reading as the pipeline does between them.
void play(MeasurementStore& store, Stream& run, int batches) {
  for (int b = 0; b < batches; ++b) {
    const std::int64_t cycle = pickCycle(run);
    const std::vector<RowValues> rows = batchOf(cycle, run.random);
    ASSERT_TRUE(store.insertData(rows));
    run.model.insert(rows);
    run.inserted.push_back(cycle);

    const std::int64_t raw = updatedCycle(run);
    const int slot = static_cast<int>(run.random() % 4);
    const auto xu = static_cast<std::int64_t>(run.random() % 9000 + 1);
    ASSERT_TRUE(
        store.writeRawPosition(raw, "T1", {Point2{static_cast<double>(xu), 5.0}}, 3.0, slot));
    run.model.update(raw, "T1", slotPeriod(slot), [&](ModelRow& row) {
      row.xu = xu;
      row.yu = 5;
      row.zu = 3;
    });

    const std::int64_t smoothed = updatedCycle(run);
    std::array<double, 16> xs{};
    std::array<double, 16> ys{};
    for (std::size_t p = 0; p < 16; ++p) {
      xs[p] = static_cast<double>(b * 16 + static_cast<int>(p));
      ys[p] = -xs[p];
    }
    store.writeSmoothedPositions(smoothed, "T2", xs, ys);
    run.model.update(smoothed, "T2", std::nullopt, [&](ModelRow& row) {
      row.x = static_cast<std::int64_t>(xs[static_cast<std::size_t>(*row.period)]);
      row.y = static_cast<std::int64_t>(ys[static_cast<std::size_t>(*row.period)]);
    });
    if (b % 3 == 0) {  // period by period
      const std::int64_t single = updatedCycle(run);
      const std::vector<double> values(16, 11.0 + b);
      store.writeSmoothedPositions(single, "T3", values, values);
      run.model.update(single, "T3", std::nullopt, [&](ModelRow& row) {
        row.x = 11 + b;
        row.y = 11 + b;
      });
    }
    if (b % 5 == 0) {
      const std::int64_t hit = updatedCycle(run);
      store.writeImpact(hit, std::string("T3"), "HCO: " + std::to_string(b));
      run.model.update(hit, "T3", 15, [&](ModelRow& row) {
        row.class_ = "hit";
        row.params = "HCO: " + std::to_string(b);
      });
    }
    if (b % 7 == 0) checkReads(store, run);
  }
}

void expectTableIsTheModel(MeasurementStore& store, const Model& model) {
  const std::vector<MeasurementRow> rows = StoreReadback::allRows(store);
  ASSERT_EQ(rows.size(), model.rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MeasurementRow& row = rows[i];
    const ModelRow& expected = model.rows[i];
    SCOPED_TRACE(row.toString());
    EXPECT_EQ(row.id, expected.id);
    EXPECT_EQ(row.xu, expected.xu);
    EXPECT_EQ(row.yu, expected.yu);
    EXPECT_EQ(row.zu, expected.zu);
    EXPECT_EQ(row.x, expected.x);
    EXPECT_EQ(row.y, expected.y);
    EXPECT_EQ(row.class_, expected.class_);
    EXPECT_EQ(row.params, expected.params);
  }
}

// What a session of the schema before this one holds beside the same table.
void makeVersionOne(const fs::path& path) {
  SqliteConnection connection;
  connection.open(path.c_str(), SQLITE_OPEN_READWRITE);
  connection.execute(
      "CREATE INDEX \"tof_data_table_did_cycle_period\" ON \"tof_data_table\" "
      "(\"did\", \"cycle_id\", \"period_id\");");
  connection.execute(
      "CREATE INDEX \"tof_data_table_did_dida2a\" ON \"tof_data_table\" "
      "(\"did\", \"dida2a\", \"id\");");
  connection.execute("PRAGMA user_version = 1;");
}

// The rows of the latest cycles are held in memory (see RowWorkingSet) and go into the file 16
// cycles late in a replay's session, one cycle late with their smoothed positions 16 cycles late in
// a live one: reads and updates land alike on either side of that line.
TEST(RowLocator, ReadsAndUpdatesByCycleReachTheRowsTheWholeTableWould) {
  for (const auto& [continuedFromVersionOne, sync] :
       {std::pair{false, SessionSync::Fast}, std::pair{true, SessionSync::Fast},
        std::pair{false, SessionSync::Durable}}) {
    SCOPED_TRACE(continuedFromVersionOne ? "continued from a version 1 session"
                                         : "continued from a version 2 session");
    SCOPED_TRACE(sync == SessionSync::Durable ? "live session" : "replay's session");
    Stream run;
    run.path = fs::temp_directory_path() / ("velk_row_locator_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(continuedFromVersionOne) + "_" +
                                            std::to_string(static_cast<int>(sync)) + ".velk");
    fs::remove(run.path);
    CapturedDiagnostics diagnostics;
    {
      MeasurementStore store(diagnostics, StoreLocation{run.path, sync});
      play(store, run, 260);
      store.flush();
      expectTableIsTheModel(store, run.model);
    }
    if (continuedFromVersionOne) makeVersionOne(run.path);
    // A second process continues the session: its updates reach only its own rows, while the
    // anchor ranges of the first are still read where its own are too few.
    run.model.processFirst = static_cast<std::int64_t>(run.model.rows.size()) + 1;
    {
      MeasurementStore store(diagnostics, StoreLocation{run.path, sync});
      EXPECT_EQ(store.schemaVersion(), continuedFromVersionOne ? 1 : 2);
      checkReads(store, run);
      play(store, run, 3);
      checkReads(store, run);
      play(store, run, 120);
      store.flush();
      expectTableIsTheModel(store, run.model);
    }
    EXPECT_TRUE(diagnostics.lines().empty());
    fs::remove(run.path);
    fs::remove(run.path.string() + "-wal");
    fs::remove(run.path.string() + "-shm");
  }
}

}  // namespace
}  // namespace velk
