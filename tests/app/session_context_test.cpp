// What the desktop app writes into its session file about the installation: the names the
// operator gave devices and the site frame positions are shown in, at the start and whenever
// they change, so that the session's readers (the positions export, the report) give the names
// and the site frame's coordinates the operator saw.
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app/devices/device_names.h"
#include "app/map/site_frame_store.h"
#include "app/shell/operator_feeds.h"
#include "app_fixture.h"
#include "core/export/position_rows.h"
#include "core/store/session_context.h"
#include "core/store/session_file.h"
#include "core/store/sqlite_handle.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

struct SessionContextTest : test::AppFixture {
  std::optional<OperatorFeeds> feeds;

  SessionContextTest() : AppFixture("context.velk") {}

  fs::path session() const { return dir.filePath("context.velk").toStdString(); }
  QString siteFramesFile() const { return dir.filePath("site-frames.json"); }

  // The app starts on this session, with the names and frames saved by its earlier runs.
  void start() { feeds.emplace(loop, host, view, diagnostics, messages, siteFramesFile()); }

  static std::vector<LocatedAnchor> layout() {
    return {{"A10001", 0, 0}, {"A10002", 8000, 0}, {"A10003", 8000, 5000}};
  }
  void survey() { feeds->map().onLayout(LayoutEvent{0, layout()}); }

  // One cycle of `tag` standing at survey (x, y) in every period, stored as the pipeline stores
  // it: its rows, then its smoothed track.
  void storeCycle(std::int64_t cycle, const std::string& tag, double x, double y) {
    std::vector<RowValues> rows;
    for (int period = 0; period < 16; ++period) {
      RowValues row;
      row.cycleId = cycle;
      row.periodId = period;
      row.did = tag;
      rows.push_back(row);
    }
    ASSERT_TRUE(pipeline.store().insertCycle(rows, cycle * 80'000));
    std::array<double, kPeriodsPerCycle> xs;
    std::array<double, kPeriodsPerCycle> ys;
    xs.fill(x);
    ys.fill(y);
    pipeline.store().writeSmoothedPositions(cycle, tag, xs, ys);
  }

  // The session's positions as `velk-cli export --positions` reads them, while the app runs.
  std::vector<PositionRow> positions(PositionFrame frame) {
    host.flush({});
    std::vector<PositionRow> rows;
    forEachPositionRow(session(), PositionQuery{frame, std::nullopt}, [&](const PositionRow& row) {
      rows.push_back(row);
      return true;
    });
    return rows;
  }

  SessionContext context() {
    host.flush({});
    SqliteConnection connection;
    openSessionForReading(connection, session(), /*forSalvage=*/false, SessionReadLocking::Locked);
    return readSessionContext(connection);
  }

  // Every position of the session is the survey's position of its tag taken into `frame`, with
  // the name `names` gives its tag.
  void expectPositions(const SiteFrame& frame, const std::map<std::string, Point2>& surveyed,
                       const std::map<std::string, std::string>& names) {
    const std::vector<PositionRow> rows = positions(PositionFrame::Site);
    ASSERT_EQ(rows.size(), 16 * 2 * surveyed.size());
    for (const PositionRow& row : rows) {
      const Point2 at = frame.toSite(surveyed.at(row.tag).x, surveyed.at(row.tag).y);
      // The export gives whole millimetres.
      EXPECT_NEAR(row.xMm, at.x, 0.5 + 1e-9) << row.tag;
      EXPECT_NEAR(row.yMm, at.y, 0.5 + 1e-9) << row.tag;
      const auto name = names.find(row.tag);
      EXPECT_EQ(row.name, name == names.end() ? "" : name->second) << row.tag;
      EXPECT_EQ(row.station, "") << "the app names no station";
    }
  }
};

TEST_F(SessionContextTest, NamesAndTheSiteFrameInUseAreTheSessionsToo) {
  // A name given in an earlier run is the session's from its start.
  {
    DeviceNames earlier(dir.filePath("device-names.json"), diagnostics);
    ASSERT_TRUE(earlier.set("B70002", "pallet jack", std::nullopt));
  }
  start();
  EXPECT_EQ(context().deviceNames, (std::map<std::string, std::string>{{"B70002", "pallet jack"}}));
  // No frame set yet: the session records none (its positions are the survey's only).
  survey();
  EXPECT_TRUE(context().runs.empty());

  ASSERT_TRUE(feeds->names().set("B70001", "forklift 2", std::nullopt));
  SiteSettings aligned;
  aligned.frame = SiteFrame{true, std::numbers::pi / 2, 1500.0, -250.0};
  feeds->applySiteSettings(aligned);
  const std::map<std::string, Point2> surveyed{{"B70001", {2000.0, 1000.0}},
                                               {"B70002", {6000.0, 4000.0}}};
  for (std::int64_t cycle = 1; cycle <= 2; ++cycle)
    for (const auto& [tag, at] : surveyed) storeCycle(cycle, tag, at.x, at.y);
  expectPositions(aligned.frame, surveyed, {{"B70001", "forklift 2"}, {"B70002", "pallet jack"}});
  // The table keeps the survey's frame.
  for (const PositionRow& row : positions(PositionFrame::Survey))
    EXPECT_EQ(row.xMm, surveyed.at(row.tag).x) << row.tag;

  // Renamed and aligned anew: the session says what the operator sees now.
  ASSERT_TRUE(feeds->names().set("B70001", "forklift 3", std::nullopt));
  SiteSettings turned;
  turned.frame = SiteFrame{false, -std::numbers::pi / 6, -300.0, 4200.0};
  feeds->applySiteSettings(turned);
  expectPositions(turned.frame, surveyed, {{"B70001", "forklift 3"}, {"B70002", "pallet jack"}});
  const SessionContext recorded = context();
  ASSERT_EQ(recorded.runs.size(), 1u);
  EXPECT_EQ(recorded.runs.begin()->second.siteFrame,
            (RecordedSiteFrame{false, -std::numbers::pi / 6, -300.0, 4200.0}));
}

// The app started again on the same installation: the frame saved with it applies once the
// survey finds the same anchors, and the new session records it without the operator touching
// it.
TEST_F(SessionContextTest, TheSavedFrameOfTheInstallationIsRecordedWhenItsSurveyIsFoundAgain) {
  SiteSettings aligned;
  aligned.frame = SiteFrame{false, std::numbers::pi / 3, 700.0, 900.0};
  {
    SiteFrameStore earlier(siteFramesFile(), diagnostics);
    ASSERT_TRUE(earlier.save({"A10001", "A10002", "A10003"}, aligned, layout()));
  }
  ASSERT_TRUE(context().runs.empty());
  start();
  survey();
  ASSERT_EQ(context().runs.size(), 1u);
  storeCycle(1, "B70001", 2500.0, 1500.0);
  storeCycle(2, "B70001", 2500.0, 1500.0);
  expectPositions(aligned.frame, {{"B70001", {2500.0, 1500.0}}}, {});
}

}  // namespace
}  // namespace velk
