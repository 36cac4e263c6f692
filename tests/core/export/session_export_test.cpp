/*
 * Exports measurement sessions to CSV and compares the result with rows read back whole or with
 * expected counts and messages. fillTable writes 17 rows for each cycle, so totals follow from the
 * cycle count: 300 cycles give 5100 rows. The file-based tests write a session inside a block,
 * which destroys the store before exportSessionToCsv is given the session's path. The last test
 * reads a memory store through forEachRowBatch while that store is still alive.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/export/csv_export.h"
#include "core/export/session_csv_export.h"
#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"
#include "core/store/store_readback.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Rows of every shape the export meets: anchor-to-anchor rows, period rows with inertial values,
// raw and smoothed positions, texts that need quoting, reals, NULLs.
void fillTable(MeasurementStore& store, std::int64_t cycles) {
  // Each cycle adds one anchor row and 16 period rows. The totals expected below hold only if the
  // position and impact writes add no rows of their own.
  for (std::int64_t cycle = 1; cycle <= cycles; ++cycle) {
    std::vector<RowValues> rows;
    RowValues peerRanging;
    peerRanging.cycleId = cycle;
    peerRanging.did = std::string("A2");
    peerRanging.dida2a = std::string("A1");
    peerRanging.tof1 = cycle * 3;
    peerRanging.tof8 = std::nullopt;
    rows.push_back(peerRanging);
    for (std::int64_t period = 0; period < 16; ++period) {
      RowValues row;
      row.cycleId = cycle;
      row.periodId = period;
      row.did = std::string(cycle % 7 == 0 ? "T,\"quoted\"" : "T1");
      row.ax = -period;
      // Products such as 0.1 * 3 give 0.30000000000000004, so reals with many digits reach the
      // file besides short ones like 0.1.
      row.speed = 0.1 * static_cast<double>(period);
      if (period == 3) row.misc = std::string("line\r\nbreak");
      rows.push_back(row);
    }
    store.insertData(rows);
    store.writeRawPosition(cycle, "T1", {Point2{cycle * 10.5, -2.25}}, 1.0, 2);
    store.writeImpact(cycle, std::string("T1"), "HCO: 4, MBY: 5");
  }
  store.flush();
}

std::string contents(const fs::path& path) {
  // Binary mode keeps CR LF as written. A file that cannot be opened reads as empty text, so two
  // missing files would compare equal; callers check the export's outcome as well.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SessionExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // directory.
    dir = fs::temp_directory_path() /
          ("velk-session-export-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<fs::path> filesInDir() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    // directory_iterator gives entries in no fixed order, while ElementsAre compares by position.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
};

// The streamed export of a session (several batches) is byte for byte the export of the rows
// read whole, and its lines on the diagnostic output are the same.
TEST_F(SessionExport, StreamingGivesExactlyTheWholeTableExport) {
  const fs::path session = dir / "s.velk";
  CapturedDiagnostics writerLines;
  {
    MeasurementStore store(writerLines, StoreLocation{session, SessionSync::Fast});
    fillTable(store, 300);  // 5100 rows: more than two batches
    CapturedDiagnostics wholeLines;
    ASSERT_TRUE(writeRowsToCsvFile(StoreReadback::allRows(store), dir / "whole.csv", wholeLines));
    // With batches of 2048 rows, 5100 exceeds 4096. If the batch size grows to 2550 or more, this
    // stops the test instead of letting it pass on fewer batches.
    ASSERT_GT(StoreReadback::rowCount(store), static_cast<std::int64_t>(2 * kExportBatchRows));
  }
  CapturedDiagnostics streamLines;
  const SessionExportResult result = exportSessionToCsv(session, dir / "stream.csv", streamLines);
  EXPECT_EQ(result.outcome, SessionExportResult::Outcome::Written);
  EXPECT_EQ(result.rows, 300 * 17);
  EXPECT_EQ(contents(dir / "stream.csv"), contents(dir / "whole.csv"));
  EXPECT_THAT(streamLines.lines(), ElementsAre("CSV file saved: " + (dir / "stream.csv").string()));
  // Read after the store is gone, so lines from its destructor would count too.
  EXPECT_TRUE(writerLines.lines().empty());
}

TEST_F(SessionExport, ProgressCountsUpToTheTotalAndCancelLeavesTheOlderFile) {
  const fs::path session = dir / "s.velk";
  {
    CapturedDiagnostics lines;
    MeasurementStore store(lines, StoreLocation{session, SessionSync::Fast});
    fillTable(store, 200);
  }
  const fs::path out = dir / "out.csv";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the export starts.
  std::ofstream(out) << "older";
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;
  CapturedDiagnostics lines;
  // Returning false from the callback asks for the stop: the call with 0 rows done returns true,
  // the one with 2048 returns false, and 1352 of the 3400 rows are still to come.
  const SessionExportResult cancelled =
      exportSessionToCsv(session, out, lines, [&](std::int64_t done, std::int64_t total) {
        seen.emplace_back(done, total);
        return done < static_cast<std::int64_t>(kExportBatchRows);  // stop after the first batch
      });
  EXPECT_EQ(cancelled.outcome, SessionExportResult::Outcome::Cancelled);
  EXPECT_EQ(contents(out), "older");
  EXPECT_THAT(seen, ElementsAre(std::pair<std::int64_t, std::int64_t>{0, 3400},
                                std::pair<std::int64_t, std::int64_t>{2048, 3400}));
  EXPECT_THAT(lines.lines(),
              ElementsAre("CSV export cancelled: nothing was written to " + out.string()));
  // No partial output may stay beside the older file.
  EXPECT_THAT(filesInDir(), ElementsAre("out.csv", "s.velk"));

  seen.clear();
  const SessionExportResult written =
      exportSessionToCsv(session, out, lines, [&](std::int64_t done, std::int64_t total) {
        seen.emplace_back(done, total);
        return true;
      });
  EXPECT_EQ(written.outcome, SessionExportResult::Outcome::Written);
  EXPECT_EQ(written.rows, 3400);
  // Calling back() on an empty vector is undefined, so the test stops here if progress was never
  // reported.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (std::pair<std::int64_t, std::int64_t>{3400, 3400}));
}

TEST_F(SessionExport, AnEmptySessionWritesNoFileAndSaysSo) {
  const fs::path session = dir / "empty.velk";
  {
    CapturedDiagnostics lines;
    MeasurementStore store(lines, StoreLocation{session, SessionSync::Fast});
    store.open();
  }
  CapturedDiagnostics lines;
  const SessionExportResult result = exportSessionToCsv(session, dir / "out.csv", lines);
  EXPECT_EQ(result.outcome, SessionExportResult::Outcome::Empty);
  EXPECT_FALSE(fs::exists(dir / "out.csv"));
  EXPECT_THAT(lines.lines(), ElementsAre("Data list is empty.",
                                         "No file was written: whatever was at " +
                                             (dir / "out.csv").string() + " was left as it was."));
}

// A memory store streams the same text through its own connection.
TEST_F(SessionExport, AMemoryStoreHandsOverTheSameRowsInBatches) {
  CapturedDiagnostics lines;
  MeasurementStore store(lines);
  fillTable(store, 20);
  std::vector<MeasurementRow> streamed;
  std::vector<std::size_t> sizes;
  store.forEachRowBatch(100, [&](const std::vector<MeasurementRow>& batch) {
    sizes.push_back(batch.size());
    streamed.insert(streamed.end(), batch.begin(), batch.end());
    return true;
  });
  // 20 cycles make 340 rows: three full batches and a last one of 40, with no empty batch after
  // it.
  EXPECT_THAT(sizes, ElementsAre(100, 100, 100, 40));
  EXPECT_EQ(streamed, StoreReadback::allRows(store));
}

}  // namespace
}  // namespace velk
