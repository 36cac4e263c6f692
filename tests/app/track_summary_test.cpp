// The played-back session summed up: the map's heatmap and spaghetti layers against the pictures
// `velk-cli report` draws, and "report…" against the files it writes, on a simulated walk
// replayed into a real session file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/pages/map_page.h"
#include "app/playback/playback_controller.h"
#include "app/playback/playback_shell.h"
#include "app/playback/report_dialog.h"
#include "app/playback/track_summary.h"
#include "app/shell/main_window.h"
#include "cli/simulated_session.h"
#include "core/report/report_files.h"
#include "core/report/report_pictures.h"
#include "map_fixture.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Two bands across the whole floor, in the survey's frame.
const std::vector<Zone> kBands{
    {"west", {{4000, -30000}, {7000, -30000}, {7000, 30000}, {4000, 30000}}, false, {}},
    {"middle", {{9000, -30000}, {12000, -30000}, {12000, 30000}, {9000, 30000}}, false, {}}};

// Six decimals keep each microsecond, so 5'000'000 becomes "5.000000" and the command line gets
// exactly the range marked in the window.
std::string seconds(std::int64_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(micros) / 1e6);
  return text;
}

// Seven characters and the terminator fill the buffer, so the colour must fit in 24 bits. Zero
// padding and capitals match the SVG's form: 0x00FF00 gives "#00FF00".
std::string hex(std::uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", colour);
  return text;
}

// Positions are compared as text with one decimal, as the SVG writes them, which avoids comparing
// doubles with rounded values.
std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The heatmap's cells as the SVG draws them: the top left corner and the colour.
std::set<std::tuple<std::string, std::string, std::string>> svgCells(const std::string& svg) {
  std::set<std::tuple<std::string, std::string, std::string>> cells;
  // The attributes must stand in exactly this order with a six-digit capital fill; a change in how
  // the SVG is written would leave the set empty.
  static const QRegularExpression cell(QStringLiteral(
      R"re(<rect x="([^"]+)" y="([^"]+)" width="[^"]+" height="[^"]+" fill="(#[0-9A-F]{6})"/>)re"));
  auto found = cell.globalMatch(QString::fromStdString(svg));
  while (found.hasNext()) {
    const auto match = found.next();
    cells.emplace(match.captured(1).toStdString(), match.captured(2).toStdString(),
                  match.captured(3).toStdString());
  }
  return cells;
}

// The number of points of each tag's paths in the spaghetti SVG, in the tags' order.
std::vector<std::size_t> svgPathPoints(const std::string& svg) {
  std::vector<std::size_t> points;
  std::size_t at = 0;
  // Each unfilled group is taken as one tag, and its position in the file gives the tag's index in
  // the result.
  while ((at = svg.find("<g fill=\"none\"", at)) != std::string::npos) {
    const std::size_t end = svg.find("</g>", at);
    const std::string group = svg.substr(at, end - at);
    std::size_t count = 0;
    // A tag's path may be broken into several lines, so the points of all the lists in the group
    // are added up.
    for (std::size_t p = group.find("points=\""); p != std::string::npos;
         p = group.find("points=\"", p + 1)) {
      // The 8 skips the characters of points=" and lands on the first coordinate.
      const std::size_t close = group.find('"', p + 8);
      const std::string list = group.substr(p + 8, close - p - 8);
      // Points are separated by single spaces: "1,2 3,4 5,6" has two spaces and so three points.
      count += static_cast<std::size_t>(std::count(list.begin(), list.end(), ' ')) + 1;
    }
    points.push_back(count);
    at = end;
  }
  return points;
}

// Simulates a walk into a session file and opens it in a main window in playback, with the
// timeline and the track summary attached. The tests compare what this window writes or draws with
// what the command line makes of the same file.
struct TrackSummaryTest : test::MapFixture {
  void SetUp() override {
    dir = test::freshTestDirectory("velk-track-summary");
    walk = test::simulateIntoSession(
        dir, {"--anchors", "4", "--tags", "3", "--cycles", "600", "--seed", "7"});
    ASSERT_TRUE(walk);
    controller = std::make_unique<PlaybackController>(
        feeds.map(), std::make_unique<SessionMoments>(walk->session), walk->session.string());
    summary = std::make_unique<TrackSummary>(walk->session.string());
    // The context takes the controller's view in place of the fixture's, so the pages show the
    // recorded session.
    played = std::make_unique<AppContext>(
        AppContext{loop, diagnostics, host, controller->view(), &feeds, {}});
    // The map must go by the moment being played, not by the fixture's loop.
    played->mapClock = [this] { return controller->mapNowMicros(); };
    played->playback = true;
    played->trackSummary = summary.get();
    window = std::make_unique<MainWindow>(*played);
    window->resize(1060, 700);
    shell = new PlaybackShell(*window, *controller, diagnostics, summary.get());
  }
  // Sets the range as an operator would. Each mark takes the moment the controller stands at, so
  // the seek has to come before its click.
  void mark(std::int64_t from, std::int64_t to) {
    controller->seek(from);
    shell->timeline()->markInButton()->click();
    controller->seek(to);
    shell->timeline()->markOutButton()->click();
  }
  // "Report…" into `out`, waited for.
  void writeReport(const fs::path& out, const std::vector<Zone>& zones) {
    // The spy is in place before the write starts, so a report that finishes quickly is not
    // missed.
    QSignalSpy written(summary.get(), &TrackSummary::reportWritten);
    // An empty return means the folder was accepted; how the writing went arrives later with the
    // signal, whose second argument is empty on success.
    ASSERT_EQ(shell->writeReport(out, zones), std::nullopt);
    ASSERT_TRUE(written.wait(60000));
    EXPECT_EQ(written.at(0).at(0).toString().toStdString(), out.string());
    EXPECT_EQ(written.at(0).at(1).toString(), QString());
  }
  // The summary of what is asked now, waited for.
  bool summed() {
    // An earlier report may still be held while a new range is worked out, so having a report is
    // not enough: the work must also be over.
    return QTest::qWaitFor([this] { return !summary->busy() && summary->report(); }, 60000);
  }
  // velk-cli report on the same session, zones and range, into `out`.
  void cliReport(const fs::path& out, const std::vector<Zone>& zones) {
    std::vector<std::string> args{"report", walk->session.string(), "--out", out.string()};
    if (!zones.empty()) {
      std::ofstream(dir / "zones.json") << zoneSetJson({ZoneFrame::Survey, zones});
      args.insert(args.end(), {"--zones", (dir / "zones.json").string()});
    }
    // The range is read from the timeline, so mark() has to run before this for both reports to
    // cover the same stretch. Its end is dereferenced, which mark() provides for by setting both
    // ends.
    if (const auto range = shell->timeline()->markedRange()) {
      args.insert(args.end(),
                  {"--from", seconds(range->fromMicros), "--to", seconds(*range->toMicros)});
    }
    const test::CliOutcome run = test::runCliIn(dir, args, "report");
    ASSERT_EQ(run.status, 0) << run.err;
  }

  fs::path dir;
  std::optional<test::SimulatedSession> walk;
  // Members are destroyed in reverse order: the window goes before the context it was built on,
  // and the context before the summary and controller it points to. Keep this order when adding
  // members.
  std::unique_ptr<PlaybackController> controller;
  std::unique_ptr<TrackSummary> summary;
  std::unique_ptr<AppContext> played;
  std::unique_ptr<MainWindow> window;
  PlaybackShell* shell = nullptr;
};

TEST_F(TrackSummaryTest, ReportWritesTheFilesOfTheCommandLineByteForByte) {
  ASSERT_TRUE(shell->timeline()->reportButton()->isVisibleTo(window.get()));
  // The whole session comes first because nothing here clears the marks; after the second case a
  // run without a range would still be limited to 5 to 40 s.
  const struct {
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
    std::vector<Zone> zones;
  } cases[] = {{std::nullopt, {}}, {std::make_pair(5'000'000, 40'000'000), kBands}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    if (c.range) mark(c.range->first, c.range->second);
    const fs::path app = dir / ("app" + std::to_string(n));
    const fs::path cli = dir / ("cli" + std::to_string(n));
    ++n;
    writeReport(app, c.zones);
    cliReport(cli, c.zones);
    std::size_t compared = 0;
    for (const char* name : kReportFileNames) {
      // A file that one side writes and the other does not is a failure too, not just a difference
      // in content.
      EXPECT_EQ(fs::exists(app / name), fs::exists(cli / name)) << name;
      if (!fs::exists(cli / name)) continue;
      EXPECT_EQ(test::fileText(app / name), test::fileText(cli / name)) << name;
      ++compared;
    }
    // The count keeps the loop from passing with nothing compared: six files without zones, and
    // two more with them.
    EXPECT_EQ(compared, c.zones.empty() ? 6u : 8u);
  }
  EXPECT_TRUE(diagnostics.contains("report written to " + (dir / "app1").string()));
}

TEST_F(TrackSummaryTest, TheMapsLayersDrawTheReportsCellsAndPaths) {
  mark(3'000'000, 30'000'000);
  const fs::path app = dir / "app";
  writeReport(app, kBands);
  const fs::path cli = dir / "cli";
  cliReport(cli, kBands);

  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->pushNamed("/map");
  auto* page = qobject_cast<MapPage*>(window->currentPage());
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->heatmapButton(), nullptr);
  TrackSummaryLayer* layer = page->trackSummaryLayer();
  // The layer's drawn cells and paths are read after a paint, and grabbing the view forces one.
  page->view()->grab();
  EXPECT_TRUE(layer->drawnCells().empty()) << "nothing until asked";
  // writeReport() has already summed up this range, so the layers are expected to draw at the next
  // paint without a wait.
  page->heatmapButton()->click();
  page->spaghettiButton()->click();
  EXPECT_TRUE(layer->heatmapShown());
  page->view()->grab();

  // Every cell of the report's heatmap, where its picture puts it and in its colour.
  ASSERT_TRUE(summary->report());
  const TrackReport& report = *summary->report();
  const ReportFloor floor = reportFloor(report);
  std::set<std::tuple<std::string, std::string, std::string>> drawn;
  for (const auto& cell : layer->drawnCells()) {
    // An SVG rectangle is placed by its top left corner, while rows count upwards on the floor, so
    // the top edge is that of row + 1. With cells of 500 mm, row 2 has its top at 1500 mm.
    const double side = report.heat.cellMm;
    drawn.emplace(oneDecimal(floor.px(static_cast<double>(cell.column) * side)),
                  oneDecimal(floor.py(static_cast<double>(cell.row + 1) * side)), hex(cell.colour));
  }
  const auto pictured = svgCells(test::fileText(cli / "heatmap.svg"));
  // Without this, two empty sets would compare equal and prove nothing.
  ASSERT_GT(pictured.size(), 20u);
  EXPECT_EQ(drawn, pictured);
  // Sets drop duplicates, so the counts are compared as well to catch a cell drawn twice.
  EXPECT_EQ(layer->drawnCells().size(), pictured.size());

  // Each tag's path, point for point as many as the spaghetti diagram has.
  const std::vector<std::size_t> paths = svgPathPoints(test::fileText(cli / "spaghetti.svg"));
  ASSERT_EQ(layer->drawnPaths().size(), 3u);
  ASSERT_EQ(paths.size(), 3u);
  for (std::size_t t = 0; t < paths.size(); ++t) {
    EXPECT_EQ(layer->drawnPaths()[t].first, report.tags[t].tag);
    EXPECT_EQ(layer->drawnPaths()[t].second, paths[t]) << report.tags[t].tag;
    EXPECT_GT(paths[t], 10u);
  }

  // A new range is summed up again while the layers show it.
  mark(10'000'000, 20'000'000);
  ASSERT_TRUE(summed());
  ASSERT_TRUE(summary->range());
  EXPECT_EQ(*summary->range()->toMicros, *shell->timeline()->markedRange()->toMicros);
  page->view()->grab();
  EXPECT_LT(layer->drawnCells().size(), pictured.size());
  // A second click switches each layer off, and the next paint must leave nothing behind.
  page->heatmapButton()->click();
  page->spaghettiButton()->click();
  page->view()->grab();
  EXPECT_TRUE(layer->drawnCells().empty());
  EXPECT_TRUE(layer->drawnPaths().empty());
}

TEST_F(TrackSummaryTest, TheDialogRefusesWhatTheCommandLineRefusesAndPicksTheZones) {
  fs::create_directories(dir / "piped");
  // A pipe under a report file's name: opening one for writing normally blocks until something
  // reads it, so it has to be refused beforehand.
  ASSERT_EQ(::mkfifo((dir / "piped" / "tags.csv").c_str(), 0600), 0);
  fs::create_directories(dir / "beside");
  // A copy of the session under a report file's name, which writing the report would overwrite.
  fs::copy_file(walk->session, dir / "beside" / "report.json");
  std::ofstream(dir / "plain") << "a file";
  ReportDialog dialog(dir / "r", kBands,
                      [this](const fs::path& out) { return summary->refusal(out); });
  const struct {
    fs::path folder;
    std::string says;
  } refused[] = {{dir / "piped", "is a named pipe (FIFO)"},
                 {dir / "beside", "is a velk session file"},
                 {dir / "plain", "is not a directory"},
                 {walk->session.parent_path(), ""}};
  // The accepted folder must stay last: the dialog's result remains Accepted after it, and a later
  // refusal would then fail its check.
  for (const auto& c : refused) {
    dialog.folderEdit()->setText(QString::fromStdString(c.folder.string()));
    dialog.writeButton()->click();
    if (c.says.empty()) {
      // The session's own folder: no report file is the session.
      EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.folder;
      continue;
    }
    EXPECT_NE(dialog.result(), QDialog::Accepted) << c.folder;
    EXPECT_THAT(dialog.problemLabel()->text().toStdString(), HasSubstr(c.says));
    // The command line says the same.
    const test::CliOutcome run =
        test::runCliIn(dir, {"report", walk->session.string(), "--out", c.folder.string()}, "cli");
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
  // A refusal must leave the folder as it was: the pipe is still a pipe and the session copy is
  // unchanged.
  EXPECT_EQ(fs::status(dir / "piped" / "tags.csv").type(), fs::file_type::fifo);
  EXPECT_EQ(test::fileText(dir / "beside" / "report.json"), test::fileText(walk->session));

  // Both zones start out ticked, so unticking "west" leaves "middle" alone.
  ASSERT_EQ(dialog.zoneList()->count(), 2);
  EXPECT_EQ(dialog.chosenZones().size(), 2u);
  dialog.zoneList()->item(0)->setCheckState(Qt::Unchecked);
  ASSERT_EQ(dialog.chosenZones().size(), 1u);
  EXPECT_EQ(dialog.chosenZones()[0].name, "middle");
}

TEST_F(TrackSummaryTest, AFileThatIsNoSessionIsSaidAndNothingIsWritten) {
  // The simulator's truth file exists and can be opened, but it is not a session, so the failure
  // comes from its content.
  TrackSummary unreadable(walk->truthFile.string());
  QSignalSpy written(&unreadable, &TrackSummary::reportWritten);
  // The folder itself is acceptable, so write() reports no refusal; the unreadable session shows
  // up during the work and is told through the signal's second argument.
  ASSERT_EQ(unreadable.write(dir / "out"), std::nullopt);
  ASSERT_TRUE(written.wait(60000));
  EXPECT_THAT(written.at(0).at(1).toString().toStdString(), HasSubstr("is not a velk session"));
  // The output folder must not be created before the session has been read.
  EXPECT_FALSE(fs::exists(dir / "out"));
  ASSERT_TRUE(unreadable.problem());
  EXPECT_FALSE(unreadable.report());
}

// The user guide's pictures of the two layers, written only when VELK_DOC_IMAGES names a
// directory (scripts/doc-images.sh).
using DocImagesOfTheLayers = TrackSummaryTest;

// Uses the same simulated walk as the tests above, so the pictures show the layers as the
// application draws them.
TEST_F(DocImagesOfTheLayers, HeatmapAndSpaghettiOnThePlaybackMap) {
  const QString out = qEnvironmentVariable("VELK_DOC_IMAGES");
  if (out.isEmpty()) GTEST_SKIP() << "VELK_DOC_IMAGES is not set";
  window->resize(1060, 700);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  controller->seek(40'000'000);
  window->pushNamed("/map");
  auto* page = qobject_cast<MapPage*>(window->currentPage());
  ASSERT_NE(page, nullptr);
  for (auto [button, file] : {std::pair{page->heatmapButton(), "map-heatmap.png"},
                              std::pair{page->spaghettiButton(), "map-spaghetti.png"}}) {
    button->click();
    // The picture is taken after the summing up has finished, otherwise it could show a map
    // without its layer.
    ASSERT_TRUE(summed());
    page->view()->fit();
    // Lets the event loop run so that the fitted view is laid out and painted before the grab.
    QTest::qWait(50);
    ASSERT_TRUE(window->grab().save(QDir(out).filePath(QString::fromLatin1(file))));
    // Switches this layer off again so that the next picture shows its own layer alone.
    button->click();
  }
}

}  // namespace
}  // namespace velk
