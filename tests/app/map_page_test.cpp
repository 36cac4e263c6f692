/*
 * Drives the map page inside a main window, with button clicks, table selections and hand-made
 * mouse and wheel events, and checks what the view shows and what the shared map model holds.
 * Layouts and positions go straight into the model at feeds.map(), so a drawn survey needs no
 * receiver, and the pipeline itself has no layout from it. Home, the map view and the site frame
 * panel meet in that one model: a tag selected in Home's table or clicked on the map ends up in
 * the same selection. Most tests open the page first and survey afterwards, so the view has to fit
 * itself to content that arrives while it is open.
 */
#include "app/pages/map_page.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include "app/pages/error_page.h"
#include "app/pages/home_page.h"
#include "app/shell/main_window.h"
#include "app/widgets/app_bar.h"
#include "core/store/store_readback.h"
#include "map_fixture.h"

namespace velk {
namespace {

struct MapPageTest : test::MapFixture {
  MainWindow app{context};
  // Returns null when the route led to some other page; the tests use the result unchecked. The
  // fixed view size gives the pixel positions used below their meaning: (400, 300) is the middle
  // of 800 by 600.
  MapPage* open() {
    app.resize(1000, 700);
    app.pushNamed("/map");
    auto* page = qobject_cast<MapPage*>(app.currentPage());
    if (page != nullptr) page->view()->resize(800, 600);
    return page;
  }
  // Coordinates are in millimetres: the anchors are the corners of a rectangle 8 m by 5 m. Fitted
  // into 800 pixels, 8000 mm allow at most 0.1 pixel per mm, so the two tags, 50 mm apart each
  // way, are drawn no more than 5 pixels apart on either axis.
  void surveyFourAnchorsAndTwoTags() {
    feeds.map().onLayout(layout(
        {{"A10001", 0, 0}, {"A10002", 8000, 0}, {"A10003", 8000, 5000}, {"A10004", 0, 5000}}));
    feeds.map().onRawPosition(raw("B70001", 3000, 2000));
    feeds.map().onRawPosition(raw("B70002", 3050, 2050));  // almost on top of the first
  }
};

TEST_F(MapPageTest, HomesMapActionOpensTheMapOverHome) {
  auto* home = qobject_cast<HomePage*>(app.rootPage());
  auto* map = test::findNamed<QPushButton>(home->findChild<AppBar*>(), "map");
  ASSERT_NE(map, nullptr);
  map->click();
  ASSERT_NE(qobject_cast<MapPage*>(app.currentPage()), nullptr);
  EXPECT_EQ(app.currentPage()->findChild<AppBar*>()->title(), "map");
  app.currentPage()->findChild<AppBar*>()->backButton()->click();
  EXPECT_EQ(app.depth(), 1);
}

// Under the map Home's tables wait (they cost the screen's thread most when many tags move), and
// they are up to date as soon as Home shows again.
TEST_F(MapPageTest, HomeWaitsUnderTheMapAndCatchesUpWhenShown) {
  auto* home = qobject_cast<HomePage*>(app.rootPage());
  app.show();
  open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  view.deviceList = {AdminRecord{}};
  view.deviceList[0].deviceId = "A10001";
  view.deviceList[0].hwId = 71;  // an anchor
  // Counted only after the window is exposed, so reads made while opening do not weigh in.
  const int before = view.deviceReads;
  for (int i = 0; i < 5; ++i) {
    view.notifyListeners();
    // Twice the rebuild delay gives a rebuild that was merely postponed time to run and be
    // counted.
    QTest::qWait(2 * HomePage::kRebuildDelayMs);
  }
  EXPECT_EQ(view.deviceReads, before) << "no rebuild while covered";
  // No wait follows the click: the row must be there as soon as Home shows, not after another
  // rebuild delay.
  app.currentPage()->findChild<AppBar*>()->backButton()->click();
  EXPECT_EQ(home->anchorTableWidget()->rowCount(), 1) << "rebuilt when shown";
}

TEST_F(MapPageTest, WithoutTheFeedsTheRouteIsAnError) {
  context.feeds = nullptr;
  // A second window is needed because the fixture's own was built while the feeds were still
  // there.
  MainWindow plain(context);
  plain.pushNamed("/map");
  EXPECT_NE(qobject_cast<ErrorPage*>(plain.currentPage()), nullptr);
  EXPECT_EQ(plain.statusBar()->findChild<QLabel*>("statusSurvey"), nullptr);
}

// Walks through the reasons for an empty map in the order an operator meets them: no port, a port
// without frames, then a survey that is armed but has no layout yet.
TEST_F(MapPageTest, ExplainsAnEmptyMap) {
  MapPage* page = open();
  EXPECT_TRUE(page->view()->notice().startsWith("Not connected."));
  backend.add("/dev/ttyUSB0");
  service.connect("/dev/ttyUSB0");
  ASSERT_TRUE(feeds.connectedPort());
  page->refresh();
  EXPECT_TRUE(page->view()->notice().startsWith("Waiting for the first frames"));
  armSurvey();
  page->refresh();
  EXPECT_TRUE(
      page->view()->notice().startsWith("Waiting for the anchor survey\u2026 (survey in 15 s)"))
      << page->view()->notice().toStdString();
  surveyFourAnchorsAndTwoTags();
  // The notice goes with the layout at once: no "survey in 1 s" over positions drawn.
  EXPECT_EQ(page->view()->notice(), "");
  // A later refresh must not bring the waiting notice back once a layout is drawn.
  page->refresh();
  EXPECT_EQ(page->view()->notice(), "");
}

TEST_F(MapPageTest, FitsTheSurveyAndLabelsNeverOverlap) {
  MapPage* page = open();
  surveyFourAnchorsAndTwoTags();
  MapView* view = page->view();
  EXPECT_TRUE(view->followsContent());
  for (const auto& anchor : feeds.map().layout()) {
    const QPointF at = view->toScreen(anchor.x, anchor.y);
    EXPECT_TRUE(view->rect().contains(at.toPoint())) << anchor.id;
  }
  view->grab();  // paints
  const auto& labels = view->drawnLabels();
  // Four anchors and two tags are on the map, but only four labels are asked for, which leaves
  // room for a label to be dropped where the two tags crowd each other.
  EXPECT_GE(labels.size(), 4u);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      EXPECT_FALSE(labels[i].box.intersects(labels[j].box))
          << labels[i].text.toStdString() << " / " << labels[j].text.toStdString();
    }
  }
}

TEST_F(MapPageTest, WheelZoomsAboutThePointerDragPansAndFitReturns) {
  MapPage* page = open();
  surveyFourAnchorsAndTwoTags();
  MapView* view = page->view();
  const QPointF pointer(200, 150);
  const QPointF before = view->toSite(pointer);
  const double scale = view->pixelsPerMm();
  // One wheel notch is 120 in Qt's angle delta, so 240 is two notches, and the scale grows by 1.15
  // twice, about 1.32 times.
  QWheelEvent wheel(pointer, view->mapToGlobal(pointer), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view, &wheel);
  EXPECT_NEAR(view->pixelsPerMm(), scale * 1.15 * 1.15, 1e-12);
  const QPointF after = view->toSite(pointer);
  EXPECT_NEAR(after.x(), before.x(), 1e-6);
  EXPECT_NEAR(after.y(), before.y(), 1e-6);
  EXPECT_FALSE(view->followsContent());

  // Taken after the zoom, since the drag starts from the zoomed view. The drag goes 50 pixels
  // right and 20 up, so this site point must end at (450, 280).
  const QPointF centre = view->toSite(QPointF(400, 300));
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  QTest::mouseMove(view, QPoint(450, 280));
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(450, 280));
  // What was under the pointer moved with it.
  const QPointF moved = view->toSite(QPointF(450, 280));
  EXPECT_NEAR(moved.x(), centre.x(), 1e-6);
  EXPECT_NEAR(moved.y(), centre.y(), 1e-6);

  test::findNamed<QPushButton>(page, "fit")->click();
  EXPECT_TRUE(view->followsContent());
  // Content and view size are unchanged since the start, so fitting again gives the scale read
  // before the wheel turned.
  EXPECT_NEAR(view->pixelsPerMm(), scale, 1e-12);
}

TEST_F(MapPageTest, ThePointersPlaceReadsInMetres) {
  MapPage* page = open();
  surveyFourAnchorsAndTwoTags();
  MapView* view = page->view();
  // The third anchor's place, kept as a fraction of a pixel: a whole pixel covers at least 10 mm
  // here, so rounding could push the reading off 8.0.
  const QPointF corner = view->toScreen(8000, 5000);
  // A move with no button held, as the pointer passing over the map sends it.
  QMouseEvent move(QEvent::MouseMove, corner, view->mapToGlobal(corner), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(view, &move);
  EXPECT_TRUE(view->pointerText().startsWith("x 8.0"))
      << view->pointerText().toStdString() << " at " << corner.x() << "," << corner.y();
  EXPECT_TRUE(view->pointerText().contains("y 5.0")) << view->pointerText().toStdString();
  // The scale bar is a round length about a hundred pixels long.
  const double bar = view->scaleBarMm() * view->pixelsPerMm();
  // The limits are a factor of 2.5 apart, the widest step in round lengths of 1, 2, 5 and 10. At
  // 0.08 pixels per mm, for example, a 2 m bar is 160 pixels long.
  EXPECT_GE(bar, 100.0);
  EXPECT_LT(bar, 250.0);
}

TEST_F(MapPageTest, TheTagSelectedInHomesTableIsHighlighted) {
  auto* home = qobject_cast<HomePage*>(app.rootPage());
  AdminRecord tag;
  tag.deviceId = "B70002";
  tag.hwId = 119;
  view.deviceList = {tag};
  // Called directly so that the row exists before it is selected, without waiting for the delayed
  // rebuild.
  home->rebuild();
  home->tagTableWidget()->selectRow(0);
  EXPECT_EQ(feeds.map().selectedTag(), "B70002");
  home->tagTableWidget()->clearSelection();
  EXPECT_EQ(feeds.map().selectedTag(), "");

  // A click on a tag on the map selects it there too.
  MapPage* page = open();
  surveyFourAnchorsAndTwoTags();
  MapView* view = page->view();
  QSignalSpy clicked(view, &MapView::tagClicked);
  // Both tags are within reach of this click, so the nearer one has to win: the first lies under
  // the pointer but for rounding to whole pixels.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->toScreen(3000, 2000).toPoint());
  EXPECT_EQ(feeds.map().selectedTag(), "B70001");
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(MapPageTest, SurveyAgainClearsTheMapKeepsTheRowsAndArmsTheSurvey) {
  MapPage* page = open();
  surveyFourAnchorsAndTwoTags();
  QStringList shown;
  QObject::connect(&messages, &ScreenMessages::message,
                   [&](const QString& text) { shown << text; });
  // Surveying again clears the drawing only; the count taken here must still hold after the click.
  const auto rowsBefore = StoreReadback::rowCount(pipeline.store());
  test::findNamed<QPushButton>(page, "survey again")->click();
  EXPECT_FALSE(feeds.map().hasLayout());
  EXPECT_TRUE(feeds.map().tags().empty());
  EXPECT_EQ(StoreReadback::rowCount(pipeline.store()), rowsBefore);
  EXPECT_EQ(pipeline.status().survey, PipelineStatus::Survey::Armed);
  EXPECT_EQ(diagnostics.lines().back(), "anchor survey armed again: asked for by the operator");
  // The message may reach the screen after the click has returned, so it is waited for, up to two
  // seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 2000));
  EXPECT_TRUE(shown.last().startsWith("Survey armed again")) << shown.last().toStdString();
  // The next layout is drawn as a new survey.
  surveyFourAnchorsAndTwoTags();
  EXPECT_EQ(feeds.map().layout().size(), 4u);
}

TEST_F(MapPageTest, TheTrailLengthIsSetOnTheBar) {
  MapPage* page = open();
  EXPECT_EQ(page->trailSeconds()->value(), 10);
  page->trailSeconds()->setValue(30);
  EXPECT_EQ(feeds.map().trailWindowMicros(), 30'000'000);
}

TEST_F(MapPageTest, AlignByTwoAnchorsMovesTheMapAndIsSaved) {
  MapPage* page = open();
  surveyFourAnchorsAndTwoTags();
  test::findNamed<QPushButton>(page, "site frame")->click();
  SiteFramePanel* panel = page->siteFramePanel();
  EXPECT_TRUE(panel->isVisibleTo(page));
  ASSERT_EQ(panel->firstAnchor()->count(), 4);
  // The room has the layout turned a quarter, starting at (2 m, 1 m).
  panel->firstAnchor()->setCurrentText("A10001");
  // The panel takes metres while the map works in millimetres. The first anchor goes from (0, 0)
  // to (2, 1) and the second from (8, 0) to (2, 9): still 8 m apart, but the line between them now
  // points along y, which is a turn of 90 degrees.
  panel->firstX()->setValue(2.0);
  panel->firstY()->setValue(1.0);
  panel->secondAnchor()->setCurrentText("A10002");
  panel->secondX()->setValue(2.0);
  panel->secondY()->setValue(9.0);
  test::findNamed<QPushButton>(panel, "align")->click();
  EXPECT_TRUE(panel->alignResult()->text().startsWith("Aligned."))
      << panel->alignResult()->text().toStdString();
  EXPECT_NEAR(panel->rotationDegrees()->value(), 90.0, 1e-9);

  // A quarter turn takes (8000, 5000) to (-5000, 8000), and the offset (2000, 1000) then gives
  // (-3000, 9000).
  const auto third = feeds.map().toSite(8000, 5000);
  EXPECT_NEAR(third.x, 2000 - 5000, 1e-6);
  EXPECT_NEAR(third.y, 1000 + 8000, 1e-6);
  // The ids are given in reverse to show that a saved frame is found by its set of anchors,
  // whatever their order.
  const auto saved = feeds.siteFrames().find({"A10004", "A10003", "A10002", "A10001"});
  ASSERT_TRUE(saved);
  EXPECT_NEAR(saved->frame.offsetX, 2000, 1e-6);

  // Mirroring keeps the two anchors in place only after aligning again; the panel says so by
  // reporting each change as it is made.
  panel->mirror()->setChecked(true);
  EXPECT_TRUE(feeds.map().siteSettings().frame.mirrored);
  // The site frame never touches the pipeline's layout.
  EXPECT_FALSE(pipeline.layout());
}

TEST_F(MapPageTest, AlignmentRefusesTheSameAnchorTwiceAndWarnsOfAMismatch) {
  MapPage* page = open();
  surveyFourAnchorsAndTwoTags();
  SiteFramePanel* panel = page->siteFramePanel();
  panel->firstAnchor()->setCurrentText("A10001");
  panel->secondAnchor()->setCurrentText("A10001");
  // One anchor used twice gives no direction to turn by, so the call fails and the frame stays the
  // identity.
  EXPECT_FALSE(panel->alignByTwoAnchors());
  EXPECT_TRUE(feeds.map().siteSettings().frame.isIdentity());
  panel->secondAnchor()->setCurrentText("A10002");
  panel->secondX()->setValue(9.0);  // 9 m where the survey found 8 m
  // A distance that does not match is only warned about: the alignment still succeeds.
  EXPECT_TRUE(panel->alignByTwoAnchors());
  EXPECT_TRUE(panel->alignResult()->text().contains("Check the coordinates"));
}

}  // namespace
}  // namespace velk
