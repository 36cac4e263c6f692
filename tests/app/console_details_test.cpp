// The operator's smaller comforts: the map's keys, "fit" with the floor plan, a map emptied by
// "survey again", the site frame panel's labels, the question before closing, the log viewer and
// what is remembered across restarts.
#include <QCloseEvent>
#include <QFile>
#include <QFormLayout>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_options.h"
#include "app/map/site_frame_panel.h"
#include "app/pages/map_page.h"
#include "app/shell/close_guard.h"
#include "app/shell/main_window.h"
#include "app/shell/remembered_view.h"
#include "app/status/log_viewer.h"
#include "app/status/operator_status_bar.h"
#include "map_fixture.h"

namespace velk {
namespace {

struct ConsoleDetailsTest : test::MapFixture {
  MainWindow app{context};
  MapPage* openMap() {
    app.resize(1000, 700);
    app.pushNamed("/map");
    auto* page = qobject_cast<MapPage*>(app.currentPage());
    if (page != nullptr) page->view()->resize(800, 600);
    return page;
  }
  void survey() {
    feeds.map().onLayout(layout({{"A10001", 0, 0}, {"A10002", 4000, 0}, {"A10003", 4000, 3000}}));
    feeds.map().onRawPosition(raw("B70001", 2000, 1000));
  }
};

TEST_F(ConsoleDetailsTest, PlusMinusAndFZoomTheMap) {
  MapPage* page = openMap();
  survey();
  MapView* view = page->view();
  // Fitting first gives the scale that the later figures are measured against.
  view->fit();
  const double fitted = view->pixelsPerMm();
  QTest::keyClick(view, Qt::Key_Plus);
  EXPECT_GT(view->pixelsPerMm(), fitted * 1.3);
  // Zooming by hand ends the following of the content; "F" takes it up again below.
  EXPECT_FALSE(view->followsContent());
  QTest::keyClick(view, Qt::Key_Minus);
  // The first minus takes back the plus and the second goes below the fitted scale, so one step
  // has to change the scale by more than 1.3 in either direction.
  QTest::keyClick(view, Qt::Key_Minus);
  EXPECT_LT(view->pixelsPerMm(), fitted / 1.3);
  QTest::keyClick(view, Qt::Key_F);
  EXPECT_DOUBLE_EQ(view->pixelsPerMm(), fitted);
  EXPECT_TRUE(view->followsContent());
  EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
}

// A floor plan much larger than the layout: "fit" shows all of it.
TEST_F(ConsoleDetailsTest, FitIncludesTheFloorPlan) {
  MapPage* page = openMap();
  survey();
  QImage picture(400, 300, QImage::Format_RGB32);
  picture.fill(Qt::white);
  const QString file = dir.filePath("plan.png");
  ASSERT_TRUE(picture.save(file));
  SiteSettings settings;
  // 50 mm a pixel, the site's origin at pixel (100, 250): the picture spans x -5..15 m and
  // y -2.5..12.5 m.
  settings.floorPlan = FloorPlan{file.toStdString(), 50.0, 100.0, 250.0};
  feeds.applySiteSettings(settings);
  MapView* view = page->view();
  view->fit();
  const auto rect = view->fitRect();
  ASSERT_TRUE(rect);
  EXPECT_LE(rect->left, -5000.0);
  EXPECT_GE(rect->right, 15000.0);
  EXPECT_LE(rect->bottom, -2500.0);
  EXPECT_GE(rect->top, 12500.0);
  const QPointF topLeft = view->toScreen(-5000, 12500);
  const QPointF bottomRight = view->toScreen(15000, -2500);
  EXPECT_GE(topLeft.x(), -0.5);
  EXPECT_GE(topLeft.y(), -0.5);
  EXPECT_LE(bottomRight.x(), view->width() + 0.5);
  EXPECT_LE(bottomRight.y(), view->height() + 0.5);
}

// Positions computed in the forgotten layout's frame that arrive after "survey again" are not
// drawn; those after the next layout are.
TEST_F(ConsoleDetailsTest, SurveyAgainLeavesNoOldTagOnTheMap) {
  openMap();
  survey();
  ASSERT_TRUE(feeds.map().latestPosition("B70001"));
  feeds.surveyAgain();
  feeds.map().onRawPosition(raw("B70001", 2100, 1100));  // still on its way
  TrackCycleEvent late;
  late.tagId = "B70002";
  late.periods[0] = TrackPoint{100, 100};
  feeds.map().onTrackCycle(late);
  feeds.map().onLayoutCleared({});
  EXPECT_FALSE(feeds.map().latestPosition("B70001"));
  EXPECT_FALSE(feeds.map().latestPosition("B70002"));
  EXPECT_FALSE(feeds.map().fitRect());
  survey();
  EXPECT_TRUE(feeds.map().latestPosition("B70001"));
}

// A new floor plan lies under the layout until the operator types its origin: the site's origin
// at the picture's bottom-left corner. An origin typed before stays.
TEST(SiteFramePanelPlan, ANewFloorPlanStartsUnderTheLayout) {
  QTemporaryDir dir;
  const QString file = dir.filePath("hall.png");
  QImage picture(200, 120, QImage::Format_RGB32);
  picture.fill(Qt::white);
  ASSERT_TRUE(picture.save(file));
  SiteFramePanel panel;
  std::vector<SiteSettings> changed;
  QObject::connect(&panel, &SiteFramePanel::settingsChanged,
                   [&](const SiteSettings& settings) { changed.push_back(settings); });
  panel.setFloorPlanImage(file);
  ASSERT_EQ(changed.size(), 1u);
  const auto plan = changed.back().floorPlan;
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->originX, 0.0);
  EXPECT_EQ(plan->originY, 120.0);
  SiteFramePanel typed;
  typed.originX()->setValue(35);
  typed.setFloorPlanImage(file);
  EXPECT_EQ(typed.originY()->value(), 0.0);
}

TEST_F(ConsoleDetailsTest, SiteFramePanelLabelsAreNeverCut) {
  MapPage* page = openMap();
  page->showSiteFrameControls(true);
  app.show();
  // Widths are settled only once the window is laid out on screen, so the labels are measured
  // after it is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  QCoreApplication::processEvents();
  int checked = 0;
  for (QFormLayout* form : page->siteFramePanel()->findChildren<QFormLayout*>()) {
    for (int row = 0; row < form->rowCount(); ++row) {
      // A row may have no label item, or one that holds something other than a QLabel; such rows
      // are skipped.
      QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
      auto* label = item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr;
      if (label == nullptr) continue;
      ++checked;
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
  }
  // Without this count the test would pass on a panel in which no label was found.
  EXPECT_GT(checked, 0);
  const auto labels = page->siteFramePanel()->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](const QLabel* label) { return label->text() == "Origin at"; }));
}

TEST_F(ConsoleDetailsTest, ClosingWhileSomethingRunsAsksFirst) {
  QStringList running;
  QStringList asked;
  bool answer = false;
  // Both callbacks capture by reference, so changing "running" and "answer" later changes what the
  // guard sees without building a new one.
  CloseGuard guard(
      app, [&] { return running; },
      [&](QWidget&, const QString& question) {
        asked << question;
        return answer;
      });
  // sendEvent delivers at once, so the verdict can be read on the next line. Each attempt gets a
  // fresh event, because the accepted flag stays as the last handler left it.
  QCloseEvent idle;
  QCoreApplication::sendEvent(&app, &idle);
  EXPECT_TRUE(idle.isAccepted());
  EXPECT_TRUE(asked.isEmpty());  // nothing running: no question

  running = {"the recording to run.vcap", "the live output"};
  QCloseEvent refused;
  QCoreApplication::sendEvent(&app, &refused);
  EXPECT_FALSE(refused.isAccepted());
  ASSERT_EQ(asked.size(), 1);
  // The items are joined with "and", the first letter is raised, and the verb follows their
  // number: "stop" here, "stops" for the single item below.
  EXPECT_EQ(asked[0],
            "The recording to run.vcap and the live output stop when the window closes. "
            "Close anyway?");
  answer = true;
  QCloseEvent agreed;
  QCoreApplication::sendEvent(&app, &agreed);
  EXPECT_TRUE(agreed.isAccepted());
  EXPECT_EQ(closeQuestion({"the live output"}),
            "The live output stops when the window closes. Close anyway?");
}

TEST_F(ConsoleDetailsTest, TheLogOpensInsideTheApplicationFilteredAndFollowing) {
  const QString file = dir.filePath("velk.log");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("session started\nframe 1\nport lost: open cycle 4 dropped\nframe 2\n");
  }
  feeds.setLogFile(file.toStdString());
  auto* bar = qobject_cast<OperatorStatusBar*>(app.statusBar());
  ASSERT_NE(bar, nullptr);
  bar->sample();
  bar->log()->click();
  LogViewer* viewer = bar->logViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  viewer->setClock([] { return QTime(14, 3, 27); });
  // What the file held when it opened has no time; the lines line up all the same.
  const QString before(10, ' ');
  EXPECT_EQ(viewer->shownLines(),
            QStringList({before + "session started", before + "frame 1",
                         before + "port lost: open cycle 4 dropped", before + "frame 2"}));
  viewer->filter()->setText("FRAME");
  EXPECT_EQ(viewer->shownLines(), QStringList({before + "frame 1", before + "frame 2"}));

  // Lines written later are shown while following, each with when it came; a line not yet ended
  // waits for its end.
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write("frame 3\nframe 4 half");
  }
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return viewer->shownLines() ==
               QStringList({before + "frame 1", before + "frame 2", "14:03:27  frame 3"});
      },
      3000))
      << viewer->shownLines().join(" | ").toStdString();
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write(" done\n");
  }
  viewer->readNew();
  EXPECT_EQ(viewer->shownLines().last(), "14:03:27  frame 4 half done");
  viewer->filter()->clear();
  EXPECT_EQ(viewer->shownLines().size(), 6);
  EXPECT_EQ(LogViewer::stamp(QTime(9, 5, 7)), "09:05:07  ");

  // Following a long line does not scroll the view sideways: the lines' starts stay in view.
  viewer->resize(500, 300);
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write("frame 5 " + QByteArray(600, 'x') + "\nframe 6\n");
  }
  viewer->readNew();
  QCoreApplication::processEvents();
  ASSERT_GT(viewer->text()->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(viewer->text()->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(viewer->text()->verticalScrollBar()->value(),
            viewer->text()->verticalScrollBar()->maximum());
  EXPECT_EQ(viewer->shownLines().last(), "14:03:27  frame 6");

  // A second click shows the same viewer; "open file" hands the file to the desktop.
  bar->log()->click();
  EXPECT_EQ(bar->logViewer(), viewer);
  std::vector<QUrl> opened;
  bar->setUrlOpener([&](const QUrl& url) { opened.push_back(url); });
  viewer->setFileOpener([&](const QString& path) { opened.push_back(QUrl::fromLocalFile(path)); });
  viewer->openButton()->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(file));
  viewer->close();
}

TEST(LogViewer, AMissingFileIsSaidInWords) {
  LogViewer viewer("/nonexistent/velk.log");
  // isHidden() is used because the viewer itself is not shown, and isVisible() would be false for
  // its children whatever their state.
  EXPECT_FALSE(viewer.problem()->isHidden());
  EXPECT_TRUE(viewer.problem()->text().startsWith("Cannot read /nonexistent/velk.log"));
  EXPECT_TRUE(viewer.shownLines().isEmpty());
}

TEST_F(ConsoleDetailsTest, ZoomTrailAndPageAreRemembered) {
  MapPage* page = openMap();
  survey();
  page->trailSeconds()->setValue(45);
  EXPECT_EQ(rememberedTrailSeconds(), 45);
  page->view()->fit();
  QTest::keyClick(page->view(), Qt::Key_Plus);
  // Read before the pop, since the page and its view may be gone afterwards.
  const double zoomed = page->view()->pixelsPerMm();
  const QPointF centre = page->view()->centre();
  app.pop();
  // Runs pending deleteLater() calls now, so that a page waiting for deletion is gone before the
  // kept zoom is read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto kept = rememberedMapZoom();
  ASSERT_TRUE(kept);
  EXPECT_DOUBLE_EQ(kept->pixelsPerMm, zoomed);

  // The map opened again (as after a restart) shows the same zoom...
  MapPage* again = openMap();
  EXPECT_FALSE(again->view()->followsContent());
  EXPECT_DOUBLE_EQ(again->view()->pixelsPerMm(), zoomed);
  EXPECT_EQ(again->view()->centre(), centre);
  // ...until "f": a map that follows its content is kept as such.
  QTest::keyClick(again->view(), Qt::Key_F);
  app.pop();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(rememberedMapZoom());

  rememberPage("map");
  EXPECT_EQ(rememberedPage(), "map");
  // An unknown name does not leave "map" in place: the answer falls back to "home".
  rememberPage("nowhere");
  EXPECT_EQ(rememberedPage(), "home");
  // One second over the limit reads back as nothing remembered, neither cut to the limit nor left
  // at 45.
  rememberTrailSeconds(kLongestTrailSeconds + 1);
  EXPECT_FALSE(rememberedTrailSeconds());
  rememberTrailSeconds(10);
}

}  // namespace
}  // namespace velk
