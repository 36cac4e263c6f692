#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "app/pages/home_page.h"
#include "app/pages/map_page.h"
#include "app/playback/playback_controller.h"
#include "app/playback/playback_main.h"
#include "app/playback/playback_shell.h"
#include "app/playback/playback_zone_events.h"
#include "app/playback/timeline_bar.h"
#include "app/shell/main_window.h"
#include "app/status/notice_stack.h"
#include "app/status/operator_status_bar.h"
#include "core/export/session_csv_export.h"
#include "core/store/measurement_store.h"
#include "core/store/session_reader.h"
#include "core/survey/anchor_layout.h"
#include "map_fixture.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kCycle = 80'000;

// Tag T1's 16 period rows of cycle k: at x = 100 k, raw in periods 0 and 8; anchor A2's range.
std::vector<RowValues> cycleRows(std::int64_t k) {
  std::vector<RowValues> rows;
  RowValues peerRanging;
  peerRanging.cycleId = k;
  peerRanging.did = std::string("A2");
  peerRanging.dida2a = std::string("A1");
  peerRanging.tof1 = 100;
  rows.push_back(peerRanging);
  for (std::int64_t p = 0; p < 16; ++p) {
    RowValues row;
    row.cycleId = k;
    row.periodId = p;
    row.did = std::string("T1");
    row.dida2a = std::string("A1");
    row.x = 100 * k;
    row.y = 0;
    if (p == 0 || p == 8) {
      row.xu = 100 * k + 1;
      row.yu = 1;
    }
    rows.push_back(row);
  }
  return rows;
}

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A session of `cycles` cycles 80 ms apart, surveyed (A1 at the origin, A2 at 4 m), in a fresh
// directory; the writer stays open when asked (a live session).
struct SessionFile {
  SessionFile() : dir(fs::temp_directory_path() / ("velk-playback-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = dir / "s.velk";
  }
  ~SessionFile() {
    writer.reset();
    fs::remove_all(dir);
  }
  void write(int cycles, bool keepOpen = false) {
    StoreLocation where{path, SessionSync::Fast};
    where.run.clock = RunClock::Wall;
    where.run.clockOriginMicros = 1'797'440'681'000'000;
    writer = std::make_unique<MeasurementStore>(diagnostics, where);
    for (int k = 0; k < cycles; ++k) append();
    writer->updateRowParams(1, anchorParameterLine("A1", {0, 0}, nullptr));
    writer->updateRowParams(2, anchorParameterLine("A2", {4000, 0}, nullptr));
    writer->flush();
    if (!keepOpen) writer.reset();
  }
  void append() {
    ASSERT_TRUE(writer->insertCycle(cycleRows(written), written * kCycle));
    ++written;
  }
  fs::path dir;
  fs::path path;
  CapturedDiagnostics diagnostics;
  std::unique_ptr<MeasurementStore> writer;
  std::int64_t written = 0;
};

struct PlaybackTest : test::MapFixture {
  SessionFile session;
  std::unique_ptr<PlaybackController> controller;
  std::unique_ptr<MainWindow> app;
  PlaybackShell* shell = nullptr;

  void play(int cycles) {
    session.write(cycles);
    controller = std::make_unique<PlaybackController>(
        feeds.map(), std::make_unique<SessionMoments>(session.path), session.path.string());
    show();
  }
  void show() {
    context.mapClock = [this] { return controller->mapNowMicros(); };
    app = std::make_unique<MainWindow>(context);
    app->resize(1000, 700);
    shell = new PlaybackShell(*app, *controller, diagnostics);
  }
  TimelineBar& bar() { return *shell->timeline(); }
  double latestRawX() const { return feeds.map().tags().at("T1").raw.back().x; }
};

TEST_F(PlaybackTest, TheScrubberSeeksAndTheMapShowsThatMoment) {
  play(100);
  EXPECT_EQ(bar().scrubber()->maximum(), 99 * 80);  // milliseconds
  EXPECT_EQ(bar().timeLabel()->text(), QStringLiteral("0.0 / 7.9"));
  ASSERT_TRUE(feeds.map().hasLayout());
  EXPECT_EQ(feeds.map().layout().at(1), (LocatedAnchor{"A2", 4000, 0}));

  bar().scrubber()->setValue(5000);
  EXPECT_EQ(controller->timeMicros(), 5'000'000);
  // 5.0 s: cycle 62 (4.96 s) is the latest; the 10 s trail reaches back to the first.
  EXPECT_EQ(latestRawX(), 6201);
  EXPECT_EQ(feeds.map().tags().at("T1").raw.size(), 2u * 63);
  EXPECT_EQ(bar().timeLabel()->text(), QStringLiteral("5.0 / 7.9"));
  // The map goes by the moment's clock, not the loop's.
  EXPECT_EQ(context.mapClock(), 5'000'000);
  EXPECT_TRUE(shell->status()->text().contains(QStringLiteral("2026-12-16T17:04:46.000Z")))
      << shell->status()->text().toStdString();

  // The trail's length on the map is the moment's too.
  feeds.map().setTrailWindowMicros(1'000'000);
  controller->seek(5'000'000);
  EXPECT_EQ(feeds.map().tags().at("T1").raw.size(), 2u * 12);
}

TEST_F(PlaybackTest, StepsMoveOneCycleAtATime) {
  play(50);
  controller->seek(1'000'000);  // between cycle 12 (0.96 s) and 13
  const struct {
    QToolButton* button;
    std::int64_t time;
  } steps[] = {
      {bar().stepForwardButton(), 13 * kCycle},
      {bar().stepForwardButton(), 14 * kCycle},
      {bar().stepBackButton(), 13 * kCycle},
      {bar().stepBackButton(), 12 * kCycle},
  };
  for (const auto& step : steps) {
    step.button->click();
    EXPECT_EQ(controller->timeMicros(), step.time);
    EXPECT_EQ(latestRawX(), 100.0 * static_cast<double>(step.time / kCycle) + 1);
  }
  controller->seek(1'000'000);      // shows cycle 12 (0.96 s)
  bar().stepBackButton()->click();  // the one before it
  EXPECT_EQ(controller->timeMicros(), 11 * kCycle);
  controller->seek(0);
  bar().stepBackButton()->click();
  EXPECT_EQ(controller->timeMicros(), 0);
  controller->seek(49 * kCycle);
  bar().stepForwardButton()->click();
  EXPECT_EQ(controller->timeMicros(), 49 * kCycle);
}

TEST_F(PlaybackTest, SpeedSetsHowFarEachFrameMoves) {
  play(400);  // 31.9 s
  const struct {
    QString text;
    std::int64_t moved;  // by 100 ms of real time
  } cases[] = {
      {QStringLiteral("1×"), 100'000},
      {QStringLiteral("5×"), 500'000},
      {QStringLiteral("20×"), 2'000'000},
      {QStringLiteral("fastest"), PlaybackController::kFastestStepMicros},
  };
  for (const auto& c : cases) {
    bar().speedBox()->setCurrentIndex(bar().speedBox()->findText(c.text));
    controller->seek(1'000'000);
    controller->advanceBy(100'000);
    EXPECT_EQ(controller->timeMicros(), 1'000'000 + c.moved) << c.text.toStdString();
  }
  // Playing to the end stops there.
  bar().speedBox()->setCurrentIndex(bar().speedBox()->findText(QStringLiteral("1×")));
  bar().playButton()->click();
  EXPECT_TRUE(controller->playing());
  controller->advanceBy(100'000'000);
  EXPECT_EQ(controller->timeMicros(), 399 * kCycle);
  EXPECT_FALSE(controller->playing());
  EXPECT_EQ(bar().playButton()->text(), QStringLiteral("play"));
}

TEST_F(PlaybackTest, TheKeyboardPlaysPausesAndSteps) {
  play(50);
  app->show();
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  controller->seek(2 * kCycle);
  QTest::keyClick(app.get(), Qt::Key_Right);
  EXPECT_EQ(controller->timeMicros(), 3 * kCycle);
  QTest::keyClick(app.get(), Qt::Key_Left);
  QTest::keyClick(app.get(), Qt::Key_Left);
  EXPECT_EQ(controller->timeMicros(), 1 * kCycle);
  QTest::keyClick(app.get(), Qt::Key_Space);
  EXPECT_TRUE(controller->playing());
  EXPECT_EQ(bar().playButton()->text(), QStringLiteral("pause"));
  QTest::keyClick(app.get(), Qt::Key_Space);
  EXPECT_FALSE(controller->playing());
  // The map page, over the same window, takes the same keys.
  app->pushNamed("/map");
  QTest::keyClick(app.get(), Qt::Key_Right);
  EXPECT_EQ(controller->timeMicros(), 2 * kCycle);
}

TEST_F(PlaybackTest, ARangeExportsAsTheCommandLineDoes) {
  play(100);
  controller->seek(1'000'000);
  bar().markInButton()->click();
  controller->seek(2'500'000);
  bar().markOutButton()->click();
  EXPECT_TRUE(bar().exportButton()->isEnabled());
  EXPECT_EQ(bar().rangeLabel()->text(), QStringLiteral("1.0 – 2.5"));

  QSignalSpy finished(shell, &PlaybackShell::exportFinished);
  const fs::path csv = session.dir / "range.csv";
  shell->exportRange(*bar().markIn(), *bar().markOut(), csv);
  ASSERT_TRUE(finished.wait(10000));
  const auto report = finished.at(0).at(0).value<CsvExportReport>();
  EXPECT_EQ(report.result, CsvExportReport::Result::Written);
  // Cycles 13 (1.04 s) to 31 (2.48 s), 17 rows each.
  EXPECT_EQ(report.rows, 19 * 17);
  const fs::path reference = session.dir / "reference.csv";
  CapturedDiagnostics quiet;
  exportSessionRangeToCsv(session.path, reference, {1'000'000, 2'500'000}, quiet);
  EXPECT_EQ(bytesOf(csv), bytesOf(reference));
}

// The live session: the map is the pipeline's until the operator goes back; then it shows the
// file's moments while recording goes on, and "live" (or End) returns to now.
TEST_F(PlaybackTest, ALookBackAtTheLiveSessionReturnsToNow) {
  session.write(100, true);
  controller = std::make_unique<PlaybackController>(
      feeds.map(), std::make_unique<SessionMoments>(session.path, SessionReadLocking::Locked),
      session.path.string(), [] {
        return std::vector<LocatedAnchor>{{"A1", 0, 0}, {"A2", 4000.5, 0}};
      });
  show();
  EXPECT_TRUE(bar().liveButton()->isVisible() || !app->isVisible());
  EXPECT_TRUE(controller->atLive());
  EXPECT_TRUE(bar().liveButton()->isChecked());
  EXPECT_FALSE(feeds.map().liveFeedHeld());

  bar().scrubber()->setValue(2000);
  EXPECT_FALSE(controller->atLive());
  EXPECT_FALSE(bar().liveButton()->isChecked());
  EXPECT_TRUE(feeds.map().liveFeedHeld());
  EXPECT_EQ(latestRawX(), 2501);
  // What the pipeline sends meanwhile waits; the past stays on the map.
  feeds.map().onRawPosition(raw("T1", 99999, 0));
  EXPECT_EQ(latestRawX(), 2501);

  // Recording goes on.
  for (int k = 0; k < 25; ++k) session.append();
  session.writer->flush();

  app->show();
  app->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
  QTest::keyClick(app.get(), Qt::Key_End);
  EXPECT_TRUE(controller->atLive());
  EXPECT_TRUE(bar().liveButton()->isChecked());
  EXPECT_FALSE(feeds.map().liveFeedHeld());
  EXPECT_EQ(controller->durationMicros(), 124 * kCycle);
  // The trails up to now, and the pipeline's own layout.
  EXPECT_EQ(latestRawX(), 12401);
  EXPECT_EQ(feeds.map().layout().at(1).x, 4000.5);
  feeds.map().onRawPosition(raw("T1", 99999, 0));
  EXPECT_EQ(latestRawX(), 99999);

  // Playing a look back to its end returns to now as well.
  controller->seek(9'000'000);
  bar().speedBox()->setCurrentIndex(bar().speedBox()->findText(QStringLiteral("20×")));
  controller->play();
  controller->advanceBy(1'000'000);
  EXPECT_TRUE(controller->atLive());
}

// A session played back shows what it stored and nothing that cannot work: the crossings it
// stored as the moment moves, blank cells (not zeros) where it kept no administration record, no
// Connect, GET TOF or "survey again", and a window titled by its file.
TEST_F(PlaybackTest, APlaybackShowsWhatWasStoredAndLeavesOffWhatCannotWork) {
  session.write(100, true);
  ASSERT_TRUE(
      session.writer->insertZoneEvent({0, "T1", "bay", "enter", 20, 0, 20 * kCycle, std::nullopt}));
  ASSERT_TRUE(
      session.writer->insertZoneEvent({0, "T1", "bay", "leave", 60, 0, 60 * kCycle, std::nullopt}));
  session.writer->flush();
  session.writer.reset();
  controller = std::make_unique<PlaybackController>(
      feeds.map(), std::make_unique<SessionMoments>(session.path), session.path.string());

  SessionReader reader(session.path);
  PlaybackZoneEvents stored(controller->moments(), reader.zoneEvents());
  ASSERT_EQ(stored.events().size(), 2u);
  ZoneActivity& activity = feeds.zoneActivity();
  const struct {
    std::int64_t at;
    std::size_t events;
    bool inside;
  } moments[] = {{10 * kCycle, 0, false}, {30 * kCycle, 1, true}, {70 * kCycle, 2, false},
                 {30 * kCycle, 1, true},  {0, 0, false},          {99 * kCycle, 2, false}};
  for (const auto& moment : moments) {
    stored.showUpTo(activity, moment.at);
    EXPECT_EQ(activity.events().size(), moment.events) << moment.at;
    EXPECT_EQ(activity.isInside("T1", "bay"), moment.inside) << moment.at;
  }
  EXPECT_EQ(activity.timeInside("T1", 99 * kCycle).at("bay"), 40 * kCycle);

  AppContext played{loop, diagnostics, host, controller->view(), &feeds, {}};
  played.mapClock = [this] { return controller->mapNowMicros(); };
  played.playback = true;
  MainWindow window(played);
  window.setWindowTitle(playbackWindowTitle(session.path));
  PlaybackShell playing(window, *controller, diagnostics);
  window.resize(1060, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("s.velk \u2014 playback \u2014 velk"));
  controller->seek(50 * kCycle);
  auto* home = qobject_cast<HomePage*>(window.rootPage());
  ASSERT_NE(home, nullptr);
  home->rebuild();
  QTableWidget* tags = home->tagTableWidget();
  ASSERT_GE(tags->rowCount(), 1);
  EXPECT_EQ(tags->item(0, 0)->text(), "T1");
  for (int column = 1; column < tags->columnCount(); ++column)
    EXPECT_EQ(tags->item(0, column)->text(), "") << "column " << column;
  for (const char* control : {"Connect", "Close port", "GET TOF", "scan ports", "to CSV"}) {
    auto* button = test::findNamed<QPushButton>(home, control);
    ASSERT_NE(button, nullptr) << control;
    EXPECT_FALSE(button->isVisibleTo(&window)) << control;
  }
  EXPECT_FALSE(test::findNamed<QComboBox>(home, "portDropdown")->isVisibleTo(&window));
  EXPECT_TRUE(test::findNamed<QPushButton>(home, "map")->isVisibleTo(&window));
  window.pushNamed("/map");
  auto* again = test::findNamed<QPushButton>(window.currentPage(), "survey again");
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->isVisibleTo(&window));
  // The live window keeps them all.
  MainWindow live(context);
  auto* liveHome = qobject_cast<HomePage*>(live.rootPage());
  ASSERT_NE(liveHome, nullptr);
  for (const char* control : {"Connect", "Close port", "GET TOF", "scan ports", "to CSV"})
    EXPECT_FALSE(test::findNamed<QPushButton>(liveHome, control)->isHidden()) << control;
}

// Looking back never passes for live: a banner over every page with the moment and "back to
// live", the map framed in amber, the status bar marked; at now all of it goes.
TEST_F(PlaybackTest, LookingBackIsMarkedOnEveryPageAndTheStatusBar) {
  session.write(100, true);
  controller = std::make_unique<PlaybackController>(
      feeds.map(), std::make_unique<SessionMoments>(session.path, SessionReadLocking::Locked),
      session.path.string(), [] {
        return std::vector<LocatedAnchor>{{"A1", 0, 0}, {"A2", 4000, 0}};
      });
  show();
  app->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
  EXPECT_FALSE(shell->lookBackBanner()->isVisible());
  EXPECT_TRUE(shell->status()->styleSheet().isEmpty());

  bar().scrubber()->setValue(2000);  // 2 s into a session of 8 s
  ASSERT_FALSE(controller->atLive());
  // On Home.
  EXPECT_TRUE(shell->lookBackBanner()->isVisible());
  const QString text = shell->lookBackText()->text();
  EXPECT_TRUE(text.startsWith("Looking back: showing ")) << text.toStdString();
  EXPECT_TRUE(text.contains(" 5.9 s before now.")) << text.toStdString();
  EXPECT_TRUE(QRegularExpression(R"(showing \d\d:\d\d:\d\d, )").match(text).hasMatch())
      << text.toStdString();
  EXPECT_TRUE(shell->status()->styleSheet().contains("#FF8F00"));
  EXPECT_TRUE(shell->status()->text().startsWith("looking back"));
  // Short on the bar, so that the live figures beside it keep their key figure.
  EXPECT_EQ(shell->status()->text(), "looking back -5.9 s");
  // On the map: the banner still, and the map framed.
  app->pushNamed("/map");
  auto* page = qobject_cast<MapPage*>(app->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(shell->lookBackBanner()->isVisible());
  page->view()->grab();
  EXPECT_TRUE(page->view()->drewPastFrame());
  const QImage shown = page->view()->grab().toImage();
  EXPECT_EQ(shown.pixelColor(2, shown.height() / 2), MapView::kPastColour);

  // "back to live": now again, and nothing says otherwise.
  shell->backToLiveButton()->click();
  EXPECT_TRUE(controller->atLive());
  EXPECT_FALSE(shell->lookBackBanner()->isVisible());
  EXPECT_TRUE(shell->status()->styleSheet().isEmpty());
  page->view()->grab();
  EXPECT_FALSE(page->view()->drewPastFrame());
}

// Messages and alert banners stack in a corner that covers no control: the timeline's scrubber,
// "live", the marks and "Export range…" stay free to grab however many messages come, on Home
// and on the map, at the first window size and a large one.
TEST_F(PlaybackTest, BannersNeverCoverTheTimelineOrAnyControl) {
  play(200);
  app->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
  auto* status = qobject_cast<OperatorStatusBar*>(app->statusBar());
  ASSERT_NE(status, nullptr);
  const QString longText =
      "Alert: forklift 2 (B70001) in the forbidden zone \"loading dock north\"; it was last "
      "seen near the racks and is still there";
  int checked = 0;
  for (const QSize size : {QSize(1060, 660), QSize(1600, 1000), QSize(900, 560)}) {
    app->resize(size);
    for (const char* route : {"/", "/map"}) {
      if (std::string(route) == "/map") app->pushNamed(route);
      QCoreApplication::processEvents();
      for (int i = 0; i < 5; ++i) status->notify(QString::number(i) + " " + longText);
      ASSERT_NE(status->noticeStack(), nullptr);
      const auto& shown = status->noticeStack()->shown();
      ASSERT_EQ(static_cast<int>(shown.size()), NoticeStack::kShown);
      const QRect timeline(bar().mapTo(app.get(), QPoint(0, 0)), bar().size());
      const QList<QRect> controls = NoticeStack::keptClear(app.get());
      ASSERT_TRUE(controls.contains(timeline));
      for (const NoticeToast* toast : shown) {
        SCOPED_TRACE(std::to_string(size.width()) + " px, " + route);
        EXPECT_TRUE(toast->isVisible());
        EXPECT_TRUE(app->rect().contains(toast->geometry()));
        EXPECT_FALSE(toast->geometry().intersects(timeline));
        for (const QRect& control : controls) {
          EXPECT_FALSE(toast->geometry().intersects(control))
              << "covers a control at " << control.x() << "," << control.y();
        }
        // Shown whole, one under the other.
        EXPECT_GE(toast->height(), toast->heightForWidth(toast->width()));
        for (const NoticeToast* other : shown) {
          if (other != toast) {
            EXPECT_FALSE(toast->geometry().intersects(other->geometry()));
          }
        }
        ++checked;
      }
      // The scrubber takes a click where the banners were shown, at once.
      const int before = bar().scrubber()->value();
      QTest::mouseClick(bar().scrubber(), Qt::LeftButton, {},
                        QPoint(bar().scrubber()->width() - 4, bar().scrubber()->height() / 2));
      EXPECT_NE(bar().scrubber()->value(), before);
      bar().scrubber()->setValue(0);
      if (std::string(route) == "/map") app->pop();
    }
  }
  EXPECT_EQ(checked, 3 * 2 * NoticeStack::kShown);
}

}  // namespace
}  // namespace velk
