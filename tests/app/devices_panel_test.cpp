// The devices panel's figures on a simulated stream, names and colours shared with the map, and
// a row selected in the panel highlighted on the map.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <QMenu>
#include <QToolButton>
#include "app/devices/devices_page.h"
#include "app/map/tag_colour.h"
#include "app/map/trail_filter_memory.h"
#include "app/pages/home_page.h"
#include "app/pages/map_page.h"
#include "app/shell/main_window.h"
#include "map_fixture.h"

namespace velk {
namespace {

constexpr std::int64_t kCycleMicros = 100'000;  // ten cycles a second

struct DevicesPanelTest : test::MapFixture {
  std::int64_t now = 0;
  MainWindow app{context};

  DevicesPanelTest() {
    context.mapClock = [this] { return now; };
  }

  DevicesPage* open() {
    app.resize(1200, 700);
    app.pushNamed("/devices");
    return qobject_cast<DevicesPage*>(app.currentPage());
  }
  static DeviceRecordEvent record(const std::string& id, int hwId, int vBat, std::int64_t time) {
    DeviceRecordEvent event;
    event.timeMicros = time;
    event.record.deviceId = id;
    event.record.hwId = hwId;
    event.record.sensorsData.vBat = vBat;
    return event;
  }
  void position(const std::string& tag, std::int64_t cycle, int period, std::int64_t x,
                std::int64_t y, std::vector<std::string> anchors) {
    RawPositionEvent event;
    event.timeMicros = cycle * kCycleMicros + period * (kCycleMicros / 16);
    event.tagId = tag;
    event.cycleId = cycle;
    event.periodId = period;
    event.x = x;
    event.y = y;
    event.anchorsUsed = std::move(anchors);
    feeds.devices().onRawPosition(event);
    feeds.map().onRawPosition(event);
  }
  // Ten seconds of a stream: B70001 in four slots a cycle, every one positioned (40 Hz of 40);
  // B70002 in two slots, every other cycle lost (10 Hz of 20). Then B70002 falls silent for 3 s.
  void stream() {
    feeds.map().onLayout(layout(
        {{"A10001", 0, 0}, {"A10002", 8000, 0}, {"A10003", 8000, 5000}, {"A10004", 0, 5000}}));
    feeds.devices().onDeviceRecord(record("A10001", kAnchorHwId, 255, 0));
    feeds.devices().onDeviceRecord(record("A10004", kAnchorHwId, 51, 0));
    feeds.devices().onDeviceRecord(record("B70001", kTagHwId, 204, 0));
    for (std::int64_t cycle = 1; cycle <= 100; ++cycle) {
      for (int period : {0, 4, 8, 12}) {
        position("B70001", cycle, period, 3000 + cycle, 2000, {"A10001", "A10002", "A10003"});
      }
      if (cycle % 2 == 0 && cycle <= 70) {
        for (int period : {2, 10}) {
          position("B70002", cycle, period, 6000, 1000, {"A10002", "A10003", "A10004"});
        }
      }
    }
    now = 100 * kCycleMicros + kCycleMicros;  // 10.1 s
  }
};

TEST_F(DevicesPanelTest, ShowsEachDevicesFiguresOnASimulatedStream) {
  stream();
  DevicesPage* page = open();
  ASSERT_NE(page, nullptr);
  page->refresh();
  QTableWidget* tags = page->tagTable();
  QTableWidget* anchors = page->anchorTable();
  ASSERT_EQ(tags->rowCount(), 2);
  ASSERT_EQ(anchors->rowCount(), 4);

  EXPECT_EQ(page->cellOf(tags, "B70001", DevicesPage::TagX), "3.10");  // site frame, metres
  EXPECT_EQ(page->cellOf(tags, "B70001", DevicesPage::TagY), "2.00");
  EXPECT_EQ(page->cellOf(tags, "B70001", DevicesPage::TagRate), "40.0");
  EXPECT_EQ(page->cellOf(tags, "B70001", DevicesPage::TagAllowed), "40.0");
  EXPECT_EQ(page->cellOf(tags, "B70001", DevicesPage::TagAnchors), "3");
  EXPECT_EQ(page->cellOf(tags, "B70001", DevicesPage::TagBattery), "80");
  EXPECT_EQ(page->cellOf(tags, "B70001", DevicesPage::TagHeard), "0.0");

  // B70002: its last position in cycle 70 (7.125 s), three seconds before now; 2 of its 2 slots
  // in half the cycles of the window it was heard in.
  EXPECT_EQ(page->cellOf(tags, "B70002", DevicesPage::TagHeard), "3.0");
  EXPECT_EQ(page->cellOf(tags, "B70002", DevicesPage::TagRate), "4.0");  // 20 in the last 5 s
  EXPECT_EQ(page->cellOf(tags, "B70002", DevicesPage::TagAllowed), "20.0");
  EXPECT_EQ(page->cellOf(tags, "B70002", DevicesPage::TagBattery), "\u2013");

  EXPECT_EQ(page->cellOf(anchors, "A10001", DevicesPage::AnchorRanges), "40.0");
  EXPECT_EQ(page->cellOf(anchors, "A10002", DevicesPage::AnchorRanges), "44.0");
  EXPECT_EQ(page->cellOf(anchors, "A10004", DevicesPage::AnchorRanges), "4.0");
  EXPECT_EQ(page->cellOf(anchors, "A10004", DevicesPage::AnchorBattery), "20");
  EXPECT_EQ(page->cellOf(anchors, "A10004", DevicesPage::AnchorHeard), "3.0");
  EXPECT_EQ(page->cellOf(anchors, "A10001", DevicesPage::AnchorSurvey), "located");

  // By name at first, A to Z.
  EXPECT_EQ(tags->item(0, DevicesPage::TagId)->text(), "B70001");
  EXPECT_EQ(anchors->item(0, DevicesPage::AnchorId)->text(), "A10001");
  // Sorting by a figure sorts by its number, not its text: 4.0 before 40.0 before 44.0.
  anchors->sortItems(DevicesPage::AnchorRanges, Qt::AscendingOrder);
  EXPECT_EQ(anchors->item(0, DevicesPage::AnchorId)->text(), "A10004");
  EXPECT_EQ(anchors->item(1, DevicesPage::AnchorId)->text(), "A10001");
  EXPECT_EQ(anchors->item(3, DevicesPage::AnchorRanges)->text(), "44.0");  // A10002 and A10003
  tags->sortItems(DevicesPage::TagHeard, Qt::DescendingOrder);
  EXPECT_EQ(tags->item(0, DevicesPage::TagId)->text(), "B70002");
  // A refresh keeps the order the operator chose.
  page->refresh();
  EXPECT_EQ(tags->item(0, DevicesPage::TagId)->text(), "B70002");
}

TEST_F(DevicesPanelTest, ASelectedRowIsHighlightedOnTheMap) {
  stream();
  DevicesPage* page = open();
  ASSERT_FALSE(page->cellOf(page->tagTable(), "B70002", DevicesPage::TagId).isEmpty());
  for (int r = 0; r < page->tagTable()->rowCount(); ++r) {
    if (page->tagTable()->item(r, DevicesPage::TagId)->text() == "B70002")
      page->tagTable()->selectRow(r);
  }
  EXPECT_EQ(feeds.map().selectedTag(), "B70002");
  page->refresh();  // the selection stays with its device
  EXPECT_EQ(feeds.map().selectedTag(), "B70002");
  const auto selected = page->tagTable()->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(page->tagTable()->item(selected.front().row(), DevicesPage::TagId)->text(), "B70002");
}

// After a device is named the table sorts anew; a double-click names the device under the
// pointer, even when the rows moved between its two clicks (a refresh, a name given).
TEST_F(DevicesPanelTest, ADoubleClickNamesTheDeviceItWasGivenOn) {
  stream();
  DevicesPage* page = open();
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  QTableWidget* tags = page->tagTable();
  tags->sortItems(DevicesPage::TagName, Qt::AscendingOrder);
  const auto rowOf = [&](const QString& id) {
    for (int r = 0; r < tags->rowCount(); ++r)
      if (tags->item(r, DevicesPage::TagId)->text() == id) return r;
    return -1;
  };
  const auto centre = [&](int row) {
    return tags->visualItemRect(tags->item(row, DevicesPage::TagId)).center();
  };
  // As the window system delivers it: a click, the second press as a double-click, its release.
  const auto doubleClick = [&](QPoint at) {
    QTest::mouseClick(tags->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tags->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tags->viewport(), Qt::LeftButton, {}, at);
  };
  const auto dialogTitle = [&] {
    QDialog* dialog = page->findChild<QDialog*>("deviceNameDialog");
    const QString title = dialog != nullptr ? dialog->windowTitle() : QString();
    if (dialog != nullptr) {
      dialog->setObjectName(QString());
      dialog->reject();
    }
    return title;
  };
  // Named through the dialog: B70002 becomes "Alpha" and sorts first.
  const int second = rowOf("B70002");
  ASSERT_EQ(second, 1);
  doubleClick(centre(second));
  QDialog* dialog = page->findChild<QDialog*>("deviceNameDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Name B70002");
  dialog->findChild<QLineEdit*>("deviceName")->setText("Alpha");
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(page->findChild<QDialog*>("deviceNameDialog"), nullptr);
  ASSERT_EQ(rowOf("B70002"), 0);
  // The next double-click, on the row that shows B70001 now.
  doubleClick(centre(rowOf("B70001")));
  EXPECT_EQ(dialogTitle(), "Name B70001");

  // Pressed on B70001; before the second click a name moves it to the other row.
  const QPoint at = centre(rowOf("B70001"));
  QTest::mousePress(tags->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(tags->viewport(), Qt::LeftButton, {}, at);
  feeds.names().set("B70002", "zzz", std::nullopt);
  ASSERT_NE(rowOf("B70001"), tags->rowAt(at.y()));
  QTest::mouseDClick(tags->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(tags->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(dialogTitle(), "Name B70001");
}

// In a busy scene the trail of one tag alone: from the devices panel, and from the map's
// "trails" menu, which ticks tags in and out; the markers stay.
TEST_F(DevicesPanelTest, TrailsCanBeDrawnForSomeTagsOnly) {
  stream();
  DevicesPage* page = open();
  QTableWidget* tags = page->tagTable();
  for (int r = 0; r < tags->rowCount(); ++r)
    if (tags->item(r, DevicesPage::TagId)->text() == "B70002") tags->selectRow(r);
  test::findNamed<QPushButton>(page, "trailOnly")->click();
  EXPECT_EQ(feeds.map().trailFilter(), std::set<std::string>{"B70002"});

  app.pushNamed("/map");
  auto* map = qobject_cast<MapPage*>(app.currentPage());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->view()->tagsWithTrails(), std::vector<std::string>{"B70002"});
  auto* trails = map->findChild<QToolButton*>("trailsFor");
  ASSERT_NE(trails, nullptr);
  emit trails->menu()->aboutToShow();
  const auto action = [&](const QString& name) {
    for (QAction* a : trails->menu()->actions())
      if (a->objectName() == name) return a;
    return static_cast<QAction*>(nullptr);
  };
  ASSERT_NE(action("trailOf-B70001"), nullptr);
  EXPECT_FALSE(action("trailOf-B70001")->isChecked());
  EXPECT_TRUE(action("trailOf-B70002")->isChecked());
  EXPECT_FALSE(action("trailsEveryTag")->isChecked());
  // Ticking B70002 out leaves none: every tag's again.
  action("trailOf-B70002")->setChecked(false);
  EXPECT_TRUE(feeds.map().trailFilter().empty());
  EXPECT_EQ(map->view()->tagsWithTrails(), (std::vector<std::string>{"B70001", "B70002"}));
  emit trails->menu()->aboutToShow();
  action("trailOf-B70001")->setChecked(false);
  EXPECT_EQ(feeds.map().trailFilter(), std::set<std::string>{"B70002"});
  action("trailsEveryTag")->trigger();
  EXPECT_TRUE(feeds.map().trailFilter().empty());
  // "every trail" in the devices panel does the same.
  feeds.map().setTrailFilter({"B70001"});
  app.pop();
  test::findNamed<QPushButton>(page, "everyTrail")->click();
  EXPECT_TRUE(feeds.map().trailFilter().empty());
}

// The trails chosen are the next run's: the filter is remembered as it is chosen, and a new run's
// map starts with it, until "every trail".
TEST_F(DevicesPanelTest, TheTrailFilterIsRememberedAcrossRestarts) {
  rememberTrailFilter({});
  stream();
  std::optional<TrailFilterMemory> memory;
  memory.emplace(feeds.map());
  EXPECT_TRUE(feeds.map().trailFilter().empty());
  DevicesPage* page = open();
  QTableWidget* tags = page->tagTable();
  for (int r = 0; r < tags->rowCount(); ++r)
    if (tags->item(r, DevicesPage::TagId)->text() == "B70002") tags->selectRow(r);
  test::findNamed<QPushButton>(page, "trailOnly")->click();
  EXPECT_EQ(rememberedTrailFilter(), std::set<std::string>{"B70002"});
  memory.reset();

  // A restart: a map of its own, empty until the filter is read back.
  {
    MapModel next;
    const TrailFilterMemory again(next);
    EXPECT_EQ(next.trailFilter(), std::set<std::string>{"B70002"});
    EXPECT_FALSE(next.showsTrailOf("B70001"));
    next.setTrailFilter({"B70001", "B70002"});
  }
  EXPECT_EQ(rememberedTrailFilter(), (std::set<std::string>{"B70001", "B70002"}));
  memory.emplace(feeds.map());
  EXPECT_EQ(feeds.map().trailFilter(), (std::set<std::string>{"B70001", "B70002"}));
  test::findNamed<QPushButton>(page, "everyTrail")->click();
  EXPECT_TRUE(rememberedTrailFilter().empty());
  MapModel afterThat;
  const TrailFilterMemory last(afterThat);
  EXPECT_TRUE(afterThat.trailFilter().empty());
}

// A name and a colour given once show in the panel and on the map, are kept in the
// configuration directory and read back by the next run.
TEST_F(DevicesPanelTest, NamesAndColoursAreSharedAndKept) {
  stream();
  DevicesPage* page = open();
  ASSERT_TRUE(feeds.names().set("B70001", "forklift 2", PlotColour{0x12, 0x34, 0x56}));
  ASSERT_TRUE(feeds.names().set("A10001", "north door", std::nullopt));
  EXPECT_EQ(page->cellOf(page->tagTable(), "B70001", DevicesPage::TagName), "forklift 2");
  EXPECT_EQ(page->cellOf(page->tagTable(), "B70002", DevicesPage::TagName), "B70002");
  EXPECT_EQ(page->cellOf(page->anchorTable(), "A10001", DevicesPage::AnchorName), "north door");
  // The name cell's swatch is the device's colour; without one of its own, the map's.
  for (int r = 0; r < page->tagTable()->rowCount(); ++r) {
    const QTableWidgetItem* name = page->tagTable()->item(r, DevicesPage::TagName);
    const std::string id = page->tagTable()->item(r, DevicesPage::TagId)->text().toStdString();
    const PlotColour expected = id == "B70001" ? PlotColour{0x12, 0x34, 0x56} : tagColour(id);
    EXPECT_EQ(name->data(Qt::DecorationRole).value<QColor>(),
              QColor(expected.red, expected.green, expected.blue))
        << id;
  }

  app.pushNamed("/map");
  auto* map = qobject_cast<MapPage*>(app.currentPage());
  ASSERT_NE(map, nullptr);
  map->view()->resize(800, 600);
  map->view()->fit();
  map->view()->grab();  // paints, placing the labels
  QStringList drawn;
  for (const auto& label : map->view()->drawnLabels()) drawn << label.text;
  EXPECT_TRUE(drawn.contains("forklift 2")) << drawn.join(", ").toStdString();
  EXPECT_TRUE(drawn.contains("north door")) << drawn.join(", ").toStdString();
  EXPECT_FALSE(drawn.contains("B70001"));

  DeviceNames again(feeds.names().file(), diagnostics);
  EXPECT_EQ(again.name("B70001"), std::optional<std::string>("forklift 2"));
  EXPECT_EQ(again.colour("B70001"), (PlotColour{0x12, 0x34, 0x56}));
  EXPECT_FALSE(again.hasOwnColour("A10001"));
  EXPECT_EQ(again.names(), (std::map<std::string, std::string>{{"A10001", "north door"},
                                                               {"B70001", "forklift 2"}}));
  // Forgetting a name takes it out of the file too.
  ASSERT_TRUE(feeds.names().set("A10001", "", std::nullopt));
  EXPECT_FALSE(DeviceNames(feeds.names().file(), diagnostics).name("A10001"));
}

TEST_F(DevicesPanelTest, TheNameDialogSavesANameAndHomeLeadsToThePanel) {
  auto* home = qobject_cast<HomePage*>(app.rootPage());
  test::findNamed<QPushButton>(home, "devices")->click();
  auto* page = qobject_cast<DevicesPage*>(app.currentPage());
  ASSERT_NE(page, nullptr);
  QDialog* dialog = page->editName("B70009");
  auto* name = dialog->findChild<QLineEdit*>("deviceName");
  ASSERT_NE(name, nullptr);
  name->setText("  cart 9 ");
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
  EXPECT_EQ(feeds.names().name("B70009"), std::optional<std::string>("cart 9"));
}

TEST(DeviceNames, AnUnreadableFileIsReportedAndSetAside) {
  QTemporaryDir dir;
  const QString file = dir.filePath("device-names.json");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("{\"devices\": [ {\"id\": ");
  }
  CapturedDiagnostics diagnostics;
  DeviceNames names(file, diagnostics);
  ASSERT_FALSE(diagnostics.lines().empty());
  EXPECT_EQ(diagnostics.lines()[0].rfind("device names: cannot read " + file.toStdString(), 0), 0u);
  EXPECT_FALSE(names.name("B1"));
  EXPECT_TRUE(names.set("B1", "one", std::nullopt));
  EXPECT_TRUE(QFile::exists(file + ".bad"));
  EXPECT_EQ(DeviceNames(file, diagnostics).name("B1"), std::optional<std::string>("one"));
  EXPECT_EQ(colourFromText("#0a0B0c"), (PlotColour{10, 11, 12}));
  EXPECT_FALSE(colourFromText("red"));
  EXPECT_EQ(colourText(PlotColour{10, 11, 12}), "#0a0b0c");
}

TEST(DevicesModel, ANewSurveyForgetsPositionsNotDevices) {
  DevicesModel model;
  RawPositionEvent event;
  event.tagId = "T1";
  event.timeMicros = 1'000'000;
  event.cycleId = 10;
  event.x = 5;
  event.anchorsUsed = {"A1", "A2", "A3"};
  model.onRawPosition(event);
  model.onLayoutCleared({});
  const DevicesSnapshot snapshot = model.snapshot(2'000'000);
  ASSERT_EQ(snapshot.tags.size(), 1u);
  EXPECT_FALSE(snapshot.tags[0].x);
  EXPECT_EQ(snapshot.tags[0].lastHeardMicros, 1'000'000);
  EXPECT_EQ(snapshot.tags[0].positionsPerSecond, 0.0);
  EXPECT_EQ(snapshot.anchors.size(), 3u);
  EXPECT_EQ(batteryPercentOf(300), 100);
  EXPECT_EQ(batteryPercentOf(-1), 0);
}

}  // namespace
}  // namespace velk
