/*
 * Runs an ExportPanel against a real MeasurementStore in a temporary folder and checks the files,
 * widgets and diagnostics that result. A test builds a store, hands the panel a source over it, a
 * default folder and a scripted path chooser, then starts an export at the fixed time kNoon. The
 * panel works asynchronously, so its outcome is read from the exportFinished signal and from its
 * label and progress bar. The chooser shares two fields with the tests: it records the paths it
 * was offered and reads whether to decline.
 */
#include "app/export/export_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/store/measurement_store.h"

namespace velk {
namespace {

// The table flushed at once, on the test's thread, as the pipeline's thread would.
ExportSource storeSource(MeasurementStore& store) {
  // The continuation runs only after the flush, so rows still buffered in the store are written
  // before the export goes on. The lambda keeps a reference, so the store must outlive the panel;
  // the tests declare it first for that reason.
  return {store.sessionFile(), [&store](const std::function<void()>& then) {
            store.flush();
            then();
          }};
}

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Tied to kGenerated: 2026, 3, 14 and 12, 5 become the padded 20260314_1205, so change the two
// together.
constexpr LocalTime kNoon{2026, 3, 14, 12, 5};
constexpr const char* kGenerated = "20260314_1205_12345_SESSION_BLE";

// Gives each test a folder of its own and the scripted chooser through which the panel asks for a
// path.
struct ExportPanelTest : ::testing::Test {
  void SetUp() override {
    // Process id and test name together keep test processes running side by side out of each
    // other's folders.
    dir = fs::temp_directory_path() /
          ("velk-export-panel-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left if it ended before TearDown.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // The test body's store and panel are destroyed before this runs, so the folder goes last.
  void TearDown() override { fs::remove_all(dir); }

  // A session with `cycles` cycles of sixteen rows.
  void fill(MeasurementStore& store, int cycles) {
    // Ids start at 1, so the last one equals `cycles`: fill(store, 2000) ends with cycle 2000,
    // which a later test passes to writeImpact.
    for (int cycle = 1; cycle <= cycles; ++cycle) {
      std::vector<RowValues> rows;
      for (int period = 0; period < 16; ++period) {
        RowValues row;
        row.cycleId = cycle;
        row.periodId = period;
        row.did = std::string("T1");
        rows.push_back(row);
      }
      store.insertData(rows);
    }
  }

  // The chooser the operator would answer: remembers what was offered, answers `answer` (or
  // the offer itself when `answer` is empty).
  SavePathChooser chooser(std::optional<fs::path> answer = {}) {
    // `answer` is captured by value because the lambda outlives this call; `this` gives it the
    // fixture's fields as they are at the time of asking.
    return [this, answer](const fs::path& suggested) -> std::optional<fs::path> {
      // Recorded before `declines` is looked at, so a declined offer is listed too.
      offered.push_back(suggested);
      if (declines) return std::nullopt;
      return answer ? *answer : suggested;
    };
  }

  // Returns the report carried by the signal, or a default one after a failed expectation, so that
  // front() is not called on an empty spy.
  CsvExportReport runToEnd(ExportPanel& panel) {
    // The spy exists before the export starts, so a signal emitted early is still recorded. wait()
    // reports only signals that arrive while it waits, hence the second half of the expectation.
    QSignalSpy finished(&panel, &ExportPanel::exportFinished);
    panel.startExport(kNoon);
    EXPECT_TRUE(finished.wait(20000) || !finished.isEmpty());
    return finished.isEmpty() ? CsvExportReport{}
                              : finished.front().front().value<CsvExportReport>();
  }

  fs::path dir;
  CapturedDiagnostics diagnostics;
  std::vector<fs::path> offered;
  // Read on each call of the chooser, so a test can change it after the panel is built.
  bool declines = false;
};

// All three runs use kNoon, so they compete for one name. Each file exists before the next offer
// is made, which turns the suffix from none to _2 and then _3.
TEST_F(ExportPanelTest, OffersTheGeneratedNameMadeUniqueInTheCsvFolder) {
  MeasurementStore store(diagnostics, StoreLocation{dir / "s.velk", SessionSync::Fast});
  fill(store, 2);
  const fs::path csv = dir / "documents" / "csv";
  ExportPanel panel(storeSource(store), diagnostics, csv, chooser());
  // First export: the plain name, in a folder made for it.
  runToEnd(panel);
  // Second, same minute: the name is taken, so a suffix; the first file is left alone.
  runToEnd(panel);
  runToEnd(panel);
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[0], csv / (std::string(kGenerated) + ".csv"));
  EXPECT_EQ(offered[1], csv / (std::string(kGenerated) + "_2.csv"));
  EXPECT_EQ(offered[2], csv / (std::string(kGenerated) + "_3.csv"));
  for (const fs::path& file : offered) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(ExportPanelTest, RunsOffTheUiThreadWithProgressAndShowsThePathAndRowCount) {
  MeasurementStore store(diagnostics, StoreLocation{dir / "s.velk", SessionSync::Fast});
  fill(store, 2000);  // 32 000 rows: many batches
  // Written since the last commit: the export must still see it.
  store.writeImpact(2000, std::string("T1"), "HCO: 1, MBY: 2");
  const fs::path target = dir / "picked.csv";
  // The chooser ignores the generated name here, so the file lands outside the default csv folder.
  ExportPanel panel(storeSource(store), diagnostics, dir / "csv", chooser(target));
  QSignalSpy finished(&panel, &ExportPanel::exportFinished);
  std::vector<int> values;
  std::vector<int> maximums;
  // The maximum is sampled at the moment of each change, so the two lists match entry by entry and
  // stay readable after the bar is hidden.
  QObject::connect(panel.progressBar(), &QProgressBar::valueChanged, [&](int value) {
    values.push_back(value);
    maximums.push_back(panel.progressBar()->maximum());
  });
  panel.startExport(kNoon);
  // The call returned at once, with the progress bar and cancel button on screen.
  EXPECT_TRUE(panel.exporting() || !finished.isEmpty());
  EXPECT_FALSE(panel.progressBar()->isHidden());
  EXPECT_FALSE(panel.cancelButton()->isHidden());
  // Unlike runToEnd, this demands that the signal arrive during the wait: an export that finished
  // inside startExport would fail here.
  ASSERT_TRUE(finished.wait(30000));
  const auto report = finished.front().front().value<CsvExportReport>();
  EXPECT_EQ(report.result, CsvExportReport::Result::Written);
  // 2000 cycles of 16 rows; writeImpact is expected to add no row of its own.
  EXPECT_EQ(report.rows, 32000);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back(), 32000);
  EXPECT_EQ(maximums.back(), 32000);
  // Progress may repeat a value but must not go back.
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_TRUE(panel.progressBar()->isHidden());
  EXPECT_TRUE(panel.cancelButton()->isHidden());
  EXPECT_EQ(panel.resultLabel()->text(),
            QStringLiteral("Saved 32000 rows to %1").arg(QString::fromStdString(target.string())));
  std::ifstream in(target, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The field is quoted because it contains a comma. Its text was written after fill(), so finding
  // it shows the late write reached the file.
  EXPECT_NE(text.find("\"HCO: 1, MBY: 2\""), std::string::npos);
  EXPECT_TRUE(diagnostics.contains("CSV file saved: " + target.string()));
}

TEST_F(ExportPanelTest, AFailureIsShownOnScreenWithItsCause) {
  MeasurementStore store(diagnostics, StoreLocation{dir / "s.velk", SessionSync::Fast});
  fill(store, 3);
  // Nothing creates this parent folder, so the expected failure also fixes that the panel makes no
  // folders for a path the operator picked.
  const fs::path unwritable = dir / "no-such-folder" / "out.csv";
  ExportPanel panel(storeSource(store), diagnostics, dir / "csv", chooser(unwritable));
  const CsvExportReport report = runToEnd(panel);
  EXPECT_EQ(report.result, CsvExportReport::Result::Failed);
  // Prefix and path are matched apart, which leaves the wording of the cause free.
  EXPECT_THAT(panel.resultLabel()->text().toStdString(), HasSubstr("Export failed: "));
  EXPECT_THAT(panel.resultLabel()->text().toStdString(), HasSubstr(unwritable.string()));
  EXPECT_FALSE(panel.resultLabel()->isHidden());
}

TEST_F(ExportPanelTest, AnEmptyTableAndADeclinedDialogWriteNothing) {
  MeasurementStore store(diagnostics, StoreLocation{dir / "s.velk", SessionSync::Fast});
  // No fill() here: the store is opened explicitly and holds no rows.
  store.open();
  ExportPanel panel(storeSource(store), diagnostics, dir / "csv", chooser());
  const CsvExportReport report = runToEnd(panel);
  EXPECT_EQ(report.result, CsvExportReport::Result::Empty);
  EXPECT_EQ(panel.resultLabel()->text(), QStringLiteral("The table is empty: no file was written"));
  // is_empty throws for a path that does not exist, so this also requires that the folder was
  // made.
  EXPECT_TRUE(fs::is_empty(dir / "csv"));

  declines = true;
  // Cleared so that the empty text checked below proves declining wrote nothing, instead of
  // finding the first run's message.
  panel.resultLabel()->clear();
  panel.startExport(kNoon);
  // Checked without running the event loop: a declined dialog must end the export within
  // startExport itself.
  EXPECT_FALSE(panel.exporting());
  EXPECT_TRUE(panel.resultLabel()->text().isEmpty());
  EXPECT_TRUE(fs::is_empty(dir / "csv"));
}

}  // namespace
}  // namespace velk
