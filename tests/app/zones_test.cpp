// Zones on the map: drawn with clicks, moved, renamed and deleted, saved with the installation's
// site frame and found again; watched on the pipeline's side with the hysteresis, their crossings
// shown on the map, listed, stored in the session file, and added up per tag in the devices
// panel.
#include <QCheckBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <numbers>

#include "app/devices/devices_page.h"
#include "app/pages/map_page.h"
#include "app/shell/main_window.h"
#include "app/shell/operator_feeds.h"
#include "app/shell/remembered_view.h"
#include "app_fixture.h"
#include "core/store/session_reader.h"

namespace velk {
namespace {

// The live app's parts for one test, with the table in a session file on disk, and the screens'
// sinks (the map, the devices, the zones' activity) told of every event the pipeline hands over.
struct ZonesTest : test::AppFixture {
  OperatorFeeds feeds{loop, host, view, diagnostics, messages, dir.filePath("site-frames.json")};
  std::int64_t now = 0;
  MainWindow app{context};

  ZonesTest() : AppFixture("zones.velk") {
    context.feeds = &feeds;
    context.mapClock = [this] { return now; };
    screenSinks = {&feeds.map(), &feeds.devices(), &feeds.zoneActivity()};
    rememberMapZoom(std::nullopt);
    rememberZonesPanel(false);
  }
  ~ZonesTest() override { screenSinks.clear(); }

  static const std::vector<LocatedAnchor>& anchors() {
    static const std::vector<LocatedAnchor> four{
        {"A10001", 0, 0}, {"A10002", 8000, 0}, {"A10003", 8000, 5000}, {"A10004", 0, 5000}};
    return four;
  }
  // The layout surveyed, as the pipeline tells it.
  void survey() {
    for (OutputSink* sink : screenSinks) sink->onLayout(LayoutEvent{0, anchors()});
  }
  MapPage* openMap() {
    app.resize(1100, 700);
    app.pushNamed("/map");
    auto* page = qobject_cast<MapPage*>(app.currentPage());
    if (page == nullptr) return nullptr;
    page->view()->resize(800, 600);
    page->view()->showZoom(0.05, QPointF(4000, 2500));  // 20 mm a pixel about the layout
    return page;
  }
  // A cycle of a tag's track, every period at (x, y), as the pipeline publishes it: through the
  // zones' watch on the pipeline's side, then handed over to the screens.
  void track(const std::string& tag, std::int64_t cycle, std::int64_t x, std::int64_t y) {
    TrackCycleEvent event;
    event.timeMicros = cycle * kCycleMicros;
    event.tagId = tag;
    event.cycleId = cycle;
    for (auto& period : event.periods) period = TrackPoint{x, y};
    RawPositionEvent raw;
    raw.timeMicros = event.timeMicros;
    raw.tagId = tag;
    raw.cycleId = cycle;
    raw.x = x;
    raw.y = y;
    for (OutputSink* sink : screenSinks) sink->onRawPosition(raw);
    host.zoneSink().onTrackCycle(event);
    host.flush({});
    now = event.timeMicros;
  }
  // 16 periods 5 ms apart: one cycle's samples span 80 ms.
  static constexpr std::int64_t kCycleMicros = 16 * ZoneMonitor::kPeriodMicros;

  static Zone square(const std::string& name, double left, double bottom, double side) {
    return Zone{name,
                {{left, bottom},
                 {left + side, bottom},
                 {left + side, bottom + side},
                 {left, bottom + side}},
                false,
                {}};
  }
};

// A double-click as the window system delivers it to a widget: a click, then the second press
// as a double-click, then its release.
void doubleClick(QWidget* widget, QPoint at) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

void expectSameCorners(const std::vector<ZoneCorner>& actual,
                       const std::vector<ZoneCorner>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-6) << "corner " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-6) << "corner " << i;
  }
}

TEST_F(ZonesTest, ClicksDrawAZoneThatIsMovedRenamedDeletedSavedAndFoundAgain) {
  survey();
  // The layout sits turned a quarter and moved in the room: zones are drawn in the room's frame.
  SiteSettings turned;
  turned.frame.rotationRadians = std::numbers::pi / 2;
  turned.frame.offsetX = 1000;
  turned.frame.offsetY = -500;
  feeds.applySiteSettings(turned);
  MapPage* page = openMap();
  ASSERT_NE(page, nullptr);
  MapView* view = page->view();

  // Editing off: a click is the map's (no corner).
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
  EXPECT_TRUE(page->zoneEditor()->draft().empty());

  // "zones" opens the panel; editing is switched on there.
  auto* zonesAction = test::findNamed<QPushButton>(page, "zones");
  ASSERT_NE(zonesAction, nullptr);
  zonesAction->click();
  ASSERT_FALSE(page->zonesPanel()->isHidden());
  page->zonesPanel()->editToggle()->setChecked(true);
  ASSERT_TRUE(page->zoneEditor()->editing());

  const std::vector<QPoint> clicks{{300, 200}, {500, 200}, {500, 350}, {300, 350}};
  std::vector<ZoneCorner> expected;
  for (const QPoint& click : clicks) {
    const QPointF site = view->toSite(click);
    expected.push_back({site.x(), site.y()});
  }
  for (std::size_t i = 0; i + 1 < clicks.size(); ++i)
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, clicks[i]);
  EXPECT_EQ(page->zoneEditor()->draft().size(), 3u);
  EXPECT_TRUE(feeds.zones().empty());
  // The double-click at the last corner closes the outline with it.
  doubleClick(view, clicks.back());
  ASSERT_EQ(feeds.zones().zones().zones.size(), 1u);
  const Zone drawn = feeds.zones().zones().zones.front();
  EXPECT_EQ(drawn.name, "zone 1");
  EXPECT_EQ(feeds.zones().zones().frame, ZoneFrame::Site);
  expectSameCorners(drawn.polygon, expected);
  EXPECT_TRUE(page->zoneEditor()->draft().empty());
  EXPECT_EQ(page->zoneEditor()->selected(), "zone 1");
  // The pipeline watches it in the survey's frame.
  ASSERT_EQ(host.zoneWatch().tracker().zones().size(), 1u);
  expectSameCorners(host.zoneWatch().tracker().zones()[0].polygon,
                    zonesToSurvey({drawn}, turned.frame)[0].polygon);

  // Dragged by 100 px right and 50 px down: 2 m along x, -1 m along y of the room.
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(400, 275));
  QTest::mouseMove(view, QPoint(450, 300));
  QTest::mouseMove(view, QPoint(500, 325));
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(500, 325));
  std::vector<ZoneCorner> moved = expected;
  for (ZoneCorner& corner : moved) corner = {corner.x + 2000, corner.y - 1000};
  expectSameCorners(feeds.zones().zones().zones.front().polygon, moved);

  // Renamed; a name taken or empty is refused with a word to the operator.
  EXPECT_TRUE(page->zoneEditor()->renameSelected("bay 1"));
  EXPECT_EQ(feeds.zones().zones().zones.front().name, "bay 1");
  ASSERT_TRUE(feeds.zones().add({{0, 0}, {100, 0}, {100, 100}}, turned.frame));
  page->zoneEditor()->select("zone 1");
  EXPECT_FALSE(page->zoneEditor()->renameSelected("bay 1"));
  EXPECT_FALSE(page->zoneEditor()->renameSelected("  "));
  EXPECT_EQ(feeds.zones().zones().zones.size(), 2u);
  // Deleted with the Delete key.
  QTest::keyClick(view, Qt::Key_Delete);
  ASSERT_EQ(feeds.zones().zones().zones.size(), 1u);
  EXPECT_EQ(feeds.zones().zones().zones.front().name, "bay 1");
  EXPECT_EQ(host.zoneWatch().tracker().zones().size(), 1u);

  // Two corners and a double-click make no zone; Escape drops an outline.
  QSignalSpy said(&messages, &ScreenMessages::message);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 500));
  doubleClick(view, QPoint(150, 500));
  EXPECT_EQ(feeds.zones().zones().zones.size(), 1u);
  EXPECT_EQ(page->zoneEditor()->draft().size(), 2u);
  QCoreApplication::processEvents();  // messages reach the screen as posted events
  ASSERT_FALSE(said.isEmpty());
  EXPECT_EQ(said.last().at(0).toString(), "A zone needs at least three corners.");
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_TRUE(page->zoneEditor()->draft().empty());

  // Saved with the installation: the same anchors, surveyed in another order, in another run.
  SiteFrameStore saved(dir.filePath("site-frames.json"), diagnostics);
  std::vector<std::string> ids{"A10004", "A10002", "A10003", "A10001"};
  const std::vector<Zone> found = saved.findZones(ids);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "bay 1");
  expectSameCorners(found[0].polygon, moved);
  ASSERT_TRUE(saved.find(ids));
  EXPECT_DOUBLE_EQ(saved.find(ids)->frame.offsetX, 1000);  // the site frame kept beside them

  OperatorFeeds again{loop,        host,     this->view,
                      diagnostics, messages, dir.filePath("site-frames.json")};
  again.map().onLayout(LayoutEvent{0, {anchors()[3], anchors()[1], anchors()[0], anchors()[2]}});
  ASSERT_EQ(again.zones().zones().zones.size(), 1u);
  expectSameCorners(again.zones().inSite(again.map().siteSettings().frame)[0].polygon, moved);
  // Other anchors are another installation: no zones.
  OperatorFeeds other{loop,        host,     this->view,
                      diagnostics, messages, dir.filePath("site-frames.json")};
  other.map().onLayout(
      LayoutEvent{0, {{"A20001", 0, 0}, {"A20002", 5000, 0}, {"A20003", 0, 5000}}});
  EXPECT_TRUE(other.zones().empty());
}

// A zone is what it is through renaming, reshaping and moving, and through the layout aligned
// anew: a tag inside keeps being inside (no "left zone 1", no "entered Loading dock"), and its
// time in the zone is one figure under the zone's name of now.
TEST_F(ZonesTest, ARenamedZoneKeepsItsTimeAndNoCrossingIsToldOfIt) {
  survey();
  SiteSettings aligned;
  aligned.frame.offsetX = 2000;
  feeds.applySiteSettings(aligned);
  // Drawn round (3000, 2000) of the survey: (5000, 2000) in the room.
  const auto name =
      feeds.zones().add({{4000, 1000}, {6000, 1000}, {6000, 3000}, {4000, 3000}}, aligned.frame);
  ASSERT_EQ(name, "zone 1");
  const std::string id = feeds.zones().find("zone 1")->id;
  EXPECT_FALSE(id.empty());
  std::int64_t cycle = 1;
  for (int i = 0; i < 25; ++i) track("B70001", cycle++, 3000, 2000);  // 2 s inside
  ASSERT_EQ(feeds.zoneActivity().events().size(), 1u);
  EXPECT_EQ(feeds.zoneActivity().events().back().event, "enter");
  const std::int64_t before = feeds.zoneActivity().timeInside("B70001", now).at("zone 1");
  EXPECT_GT(before, 1'500'000);

  ASSERT_EQ(feeds.zones().rename("zone 1", "Loading dock", aligned.frame), std::nullopt);
  EXPECT_EQ(feeds.zones().find("Loading dock")->id, id);
  for (int i = 0; i < 13; ++i) track("B70001", cycle++, 3000, 2000);  // 1 s more
  // Reshaped and moved, still round the tag.
  ASSERT_TRUE(feeds.zones().move("Loading dock", 300, -200, aligned.frame));
  for (int i = 0; i < 13; ++i) track("B70001", cycle++, 3000, 2000);
  // The layout aligned anew in the room, turned and moved: the zones go with it.
  SiteSettings turned;
  turned.frame = {false, std::numbers::pi / 2, -4000, 7000};
  feeds.applySiteSettings(turned);
  for (int i = 0; i < 13; ++i) track("B70001", cycle++, 3000, 2000);
  EXPECT_EQ(feeds.zoneActivity().events().size(), 1u) << "no crossing: the tag never moved";
  EXPECT_TRUE(feeds.zoneActivity().isInside("B70001", "Loading dock"));
  EXPECT_FALSE(feeds.zoneActivity().isInside("B70001", "zone 1"));
  EXPECT_EQ(feeds.zoneActivity().zonesOf("B70001"), std::vector<std::string>{"Loading dock"});
  const auto times = feeds.zoneActivity().timeInside("B70001", now);
  ASSERT_EQ(times.size(), 1u) << "one figure, not split across the two names";
  EXPECT_EQ(times.begin()->first, "Loading dock");
  EXPECT_GE(times.begin()->second, before + 3'000'000);
  EXPECT_TRUE(host.zoneWatch().tracker().isInside("B70001", id));

  // The id is saved with the zone and found again in a later run.
  OperatorFeeds again{loop,        host,     this->view,
                      diagnostics, messages, dir.filePath("site-frames.json")};
  again.map().onLayout(LayoutEvent{0, anchors()});
  ASSERT_NE(again.zones().find("Loading dock"), nullptr);
  EXPECT_EQ(again.zones().find("Loading dock")->id, id);
  // Where the zone stands over the anchors is where it stood.
  const auto inSurvey = again.zones().inSurvey(again.map().siteSettings().frame);
  EXPECT_TRUE(polygonContains(inSurvey[0].polygon, 3000, 2000));
}

// Zones written before ids were kept load with their names as ids; ids are read and written.
TEST(ZoneIds, OldZoneFilesLoadAndIdsComeBack) {
  const ZoneSet old = parseZoneSet(
      R"({"frame": "site", "zones": [{"name": "dock", "polygon": [[0, 0], [1, 0], [1, 1]]}]})");
  ASSERT_EQ(old.zones.size(), 1u);
  EXPECT_TRUE(old.zones[0].id.empty());
  EXPECT_EQ(zoneIdentity(old.zones[0]), "dock");
  MapZones shown;
  shown.show(old);
  EXPECT_EQ(shown.zones().zones[0].id, "dock");
  const auto added = shown.add({{5, 5}, {6, 5}, {6, 6}}, SiteFrame{});
  ASSERT_TRUE(added);
  const std::string newId = shown.find(*added)->id;
  EXPECT_NE(newId, "dock");
  const ZoneSet back = parseZoneSet(zoneSetJson(shown.zones()));
  EXPECT_EQ(back, shown.zones());
  // A deleted zone's id is not given again in the run.
  ASSERT_TRUE(shown.remove(*added, SiteFrame{}));
  const auto next = shown.add({{5, 5}, {6, 5}, {6, 6}}, SiteFrame{});
  EXPECT_NE(shown.find(*next)->id, newId);
  EXPECT_THROW(
      parseZoneSet(R"({"frame": "site", "zones": [{"name": "a", "id": "x", "polygon": [[0, 0],)"
                   R"([1, 0], [1, 1]]}, {"name": "b", "id": "x", "polygon": [[0, 0], [1, 0],)"
                   R"([1, 1]]}]})"),
      ZoneFileError);
}

TEST_F(ZonesTest, ASurveyFrameZoneFileIsWatchedAsItIsAndEditedInTheSiteFrame) {
  survey();
  SiteSettings moved;
  moved.frame.offsetX = 10'000;
  feeds.applySiteSettings(moved);
  feeds.useZoneFile(ZoneSet{ZoneFrame::Survey, {square("dock", 0, 0, 1000)}});
  ASSERT_EQ(host.zoneWatch().tracker().zones().size(), 1u);
  expectSameCorners(host.zoneWatch().tracker().zones()[0].polygon,
                    square("dock", 0, 0, 1000).polygon);
  // Shown in the room, 10 m along.
  expectSameCorners(feeds.zones().inSite(moved.frame)[0].polygon,
                    square("dock", 10'000, 0, 1000).polygon);
  // Moving it on the map takes the set into the site frame; the watch follows.
  ASSERT_TRUE(feeds.zones().move("dock", 500, 0, moved.frame));
  EXPECT_EQ(feeds.zones().zones().frame, ZoneFrame::Site);
  expectSameCorners(feeds.zones().zones().zones[0].polygon,
                    square("dock", 10'500, 0, 1000).polygon);
  expectSameCorners(host.zoneWatch().tracker().zones()[0].polygon,
                    square("dock", 500, 0, 1000).polygon);
}

TEST_F(ZonesTest, CrossingsNeedHalfASecondAndAreShownListedAndStored) {
  survey();
  feeds.useZoneFile(ZoneSet{ZoneFrame::Survey, {square("bay", 2000, 1000, 2000)}});
  MapPage* page = openMap();
  ASSERT_NE(page, nullptr);
  std::int64_t cycle = 1;
  // Outside, then in for 0.4 s (5 cycles of 80 ms) and out again: no crossing.
  for (int i = 0; i < 5; ++i) track("B70001", cycle++, 1000, 2000);
  for (int i = 0; i < 5; ++i) track("B70001", cycle++, 3000, 2000);
  for (int i = 0; i < 8; ++i) track("B70001", cycle++, 1000, 2000);
  EXPECT_TRUE(feeds.zoneActivity().events().empty());
  // In for good: entered at the first sample inside, once 0.5 s inside has confirmed it.
  const std::int64_t inFrom = cycle;
  for (int i = 0; i < 6; ++i) track("B70001", cycle++, 3000, 2000);
  EXPECT_TRUE(feeds.zoneActivity().events().empty());
  for (int i = 0; i < 2; ++i) track("B70001", cycle++, 3000, 2000);
  ASSERT_EQ(feeds.zoneActivity().events().size(), 1u);
  const ZoneCrossingEvent entered = feeds.zoneActivity().events().front();
  EXPECT_EQ(entered.event, "enter");
  EXPECT_EQ(entered.zone, "bay");
  EXPECT_EQ(entered.cycleId, inFrom);
  EXPECT_EQ(entered.periodId, 0);
  EXPECT_EQ(entered.timeMicros, inFrom * kCycleMicros);
  ASSERT_TRUE(entered.wallMicros);
  EXPECT_TRUE(feeds.zoneActivity().isInside("B70001", "bay"));

  // On the map: the zone drawn as occupied, and the crossing at the tag for a few seconds.
  page->view()->grab();
  EXPECT_EQ(page->zoneLayer()->drawnOccupied(), std::vector<std::string>{"bay"});
  ASSERT_EQ(page->zoneLayer()->drawnCrossings().size(), 1u);
  EXPECT_EQ(page->zoneLayer()->drawnCrossings()[0], "B70001 \u2192 bay");
  // In the events list.
  ASSERT_EQ(page->zonesPanel()->eventList()->count(), 1);
  EXPECT_TRUE(page->zonesPanel()->eventList()->item(0)->text().endsWith("B70001 entered bay"))
      << page->zonesPanel()->eventList()->item(0)->text().toStdString();

  // Out for good: left, and the crossing label gone once its time is up.
  const std::int64_t outFrom = cycle;
  for (int i = 0; i < 8; ++i) track("B70001", cycle++, 5000, 2000);
  ASSERT_EQ(feeds.zoneActivity().events().size(), 2u);
  EXPECT_EQ(feeds.zoneActivity().events().back().event, "leave");
  EXPECT_EQ(feeds.zoneActivity().events().back().cycleId, outFrom);
  EXPECT_FALSE(feeds.zoneActivity().occupied("bay"));
  now += ZoneLayer::kCrossingShownMicros + 1;
  page->view()->grab();
  EXPECT_TRUE(page->zoneLayer()->drawnOccupied().empty());
  EXPECT_TRUE(page->zoneLayer()->drawnCrossings().empty());
  EXPECT_EQ(page->zonesPanel()->eventList()->count(), 2);

  // In the session file, as the pipeline's zone monitor wrote them.
  pipeline.flush();
  SessionReader reader(dir.filePath("zones.velk").toStdString());
  const std::vector<StoredZoneEvent> stored = reader.zoneEvents();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].tag, "B70001");
  EXPECT_EQ(stored[0].zone, "bay");
  EXPECT_EQ(stored[0].event, "enter");
  EXPECT_EQ(stored[0].cycleId, inFrom);
  EXPECT_EQ(stored[1].event, "leave");
  EXPECT_EQ(stored[1].sessionTimeMicros, outFrom * kCycleMicros);
}

// Tags crossing into a zone side by side: each crossing's label stands clear of the others, of
// the tags' and anchors' labels and of their markers; the names keep a halo over the zones.
TEST_F(ZonesTest, CrossingLabelsNeverOverlapEachOtherOrTheTagsLabels) {
  survey();
  feeds.useZoneFile(ZoneSet{ZoneFrame::Survey, {square("bay", 1000, 1000, 4000)}});
  MapPage* page = openMap();
  ASSERT_NE(page, nullptr);
  std::int64_t cycle = 1;
  const std::vector<std::string> tags{"B70001", "B70002", "B70003", "B70004"};
  for (int i = 0; i < 3; ++i)
    for (std::size_t t = 0; t < tags.size(); ++t)
      track(tags[t], cycle + i, 500, 2000 + static_cast<std::int64_t>(t) * 300);
  cycle += 3;
  for (int i = 0; i < 10; ++i, ++cycle)
    for (std::size_t t = 0; t < tags.size(); ++t)
      track(tags[t], cycle, 2000, 2000 + static_cast<std::int64_t>(t) * 300);
  ASSERT_EQ(feeds.zoneActivity().events().size(), tags.size());
  page->view()->grab();
  const auto& boxes = page->zoneLayer()->drawnCrossingBoxes();
  ASSERT_GE(boxes.size(), 2u) << "labels found a place";
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size(); ++j)
      EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " / " << j;
    for (const MapView::DrawnLabel& label : page->view()->drawnLabels())
      EXPECT_FALSE(boxes[i].intersects(label.box)) << label.text.toStdString();
  }
  // A label over a dark ground keeps a white halo round its letters.
  QImage dark(120, 30, QImage::Format_RGB32);
  dark.fill(Qt::black);
  QPainter painter(&dark);
  MapView::drawHaloText(painter, QRectF(0, 0, 120, 30), "B70001", QColor(0x26, 0x32, 0x38));
  painter.end();
  int white = 0;
  for (int y = 0; y < dark.height(); ++y)
    for (int x = 0; x < dark.width(); ++x) white += qGray(dark.pixel(x, y)) > 200 ? 1 : 0;
  EXPECT_GT(white, 50);
}

// "fit" shows the zones too, one drawn well away from the anchors included.
TEST_F(ZonesTest, FitShowsTheZones) {
  survey();
  feeds.useZoneFile(ZoneSet{ZoneFrame::Survey, {square("yard", 20'000, 12'000, 3000)}});
  MapPage* page = openMap();
  ASSERT_NE(page, nullptr);
  MapView* view = page->view();
  view->fit();
  for (const auto& [x, y] : {std::pair{20'000.0, 12'000.0}, std::pair{23'000.0, 15'000.0},
                              std::pair{0.0, 0.0}, std::pair{8000.0, 5000.0}}) {
    const QPointF at = view->toScreen(x, y);
    EXPECT_TRUE(QRectF(view->rect()).contains(at)) << x << ", " << y;
  }
}

TEST_F(ZonesTest, TheDevicesPanelAddsUpEachTagsTimeInEachZone) {
  survey();
  feeds.useZoneFile(
      ZoneSet{ZoneFrame::Survey, {square("bay 1", 0, 0, 2000), square("aisle", 4000, 0, 2000)}});
  // A scripted walk of two tags, 80 ms a cycle. B70001: 3.2 s in bay 1, 0.8 s between, 2.4 s in
  // the aisle, then back into bay 1 for good. B70002 stays out of both.
  std::int64_t cycle = 1;
  auto walk = [&](int cycles, std::int64_t x) {
    for (int i = 0; i < cycles; ++i) {
      track("B70001", cycle, x, 1000);
      track("B70002", cycle, 3000, 5000);
      ++cycle;
    }
  };
  walk(40, 1000);  // bay 1 from cycle 1: 3.2 s
  walk(10, 3000);  // between: 0.8 s
  walk(30, 5000);  // aisle: 2.4 s
  walk(25, 1000);  // bay 1 again: 2.0 s so far (until `now`, the last cycle's time)
  // Bay 1: from the first cycle to the first one between (40 cycles), then from its re-entry to
  // now; the aisle: its 30 cycles.
  const std::int64_t lastCycle = cycle - 1;
  const std::int64_t bayAgain = lastCycle - 24;
  const std::map<std::string, std::int64_t> times = feeds.zoneActivity().timeInside("B70001", now);
  EXPECT_EQ(times.at("bay 1"), 40 * kCycleMicros + (lastCycle - bayAgain) * kCycleMicros);
  EXPECT_EQ(times.at("aisle"), 30 * kCycleMicros);
  EXPECT_TRUE(feeds.zoneActivity().timeInside("B70002", now).empty());

  app.resize(1300, 700);
  app.pushNamed("/devices");
  auto* devices = qobject_cast<DevicesPage*>(app.currentPage());
  ASSERT_NE(devices, nullptr);
  devices->refresh();
  EXPECT_EQ(devices->cellOf(devices->tagTable(), "B70001", DevicesPage::TagZones),
            "bay 1 5.1 s, aisle 2.4 s");
  EXPECT_EQ(devices->cellOf(devices->tagTable(), "B70002", DevicesPage::TagZones), "\u2013");

  // A zone deleted while the tag is inside stops counting from then on (the session's clock).
  feeds.zones().remove("bay 1", feeds.map().siteSettings().frame);
  EXPECT_FALSE(feeds.zoneActivity().isInside("B70001", "bay 1"));
  const std::int64_t later =
      feeds.zoneActivity().timeInside("B70001", now + 10'000'000).at("bay 1");
  EXPECT_EQ(feeds.zoneActivity().timeInside("B70001", now + 20'000'000).at("bay 1"), later);
  EXPECT_GE(later, 40 * kCycleMicros);
}

TEST_F(ZonesTest, TheDevicesPanelShowsTheResidualOfEachTagsLatestPosition) {
  survey();
  RawPositionEvent raw;
  raw.tagId = "B70001";
  raw.x = 3000;
  raw.y = 2000;
  raw.anchorsUsed = {"A10001", "A10002", "A10003"};
  raw.residualMm = 23.46;
  feeds.devices().onRawPosition(raw);
  app.resize(1300, 700);
  app.pushNamed("/devices");
  auto* devices = qobject_cast<DevicesPage*>(app.currentPage());
  ASSERT_NE(devices, nullptr);
  EXPECT_EQ(devices->cellOf(devices->tagTable(), "B70001", DevicesPage::TagResidual), "23.5");
  EXPECT_EQ(devices->cellOf(devices->tagTable(), "B70001", DevicesPage::TagAnchors), "3");
}

}  // namespace
}  // namespace velk
