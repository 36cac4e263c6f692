/*
 * Tests the Home page inside a real MainWindow: its device tables, its position plot and its port
 * controls. Data for the screen is put into the fixture's view, then shown either at once by
 * rebuild() or through the pipeline's listeners, whose notifications lead to a delayed rebuild
 * once the event loop runs. The port tests go the other way, from buttons or page methods to the
 * link, the receive buffer and the diagnostics.
 */
#include "app/pages/home_page.h"
#include <algorithm>

#include <QElapsedTimer>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include "app/shell/main_window.h"
#include "app/widgets/app_bar.h"
#include "app_fixture.h"

namespace velk {
namespace {

// `home` is initialised from `app`, so it has to stay declared after it. The cast gives null if
// the root page is of another type, which the first test checks.
struct HomeScreen : test::AppFixture {
  MainWindow app{context};
  velk::HomePage* home = qobject_cast<velk::HomePage*>(app.rootPage());

  // Needs an item in each cell of row r, since item() returns null for a cell that was never
  // filled.
  QStringList row(QTableWidget* table, int r) {
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c) texts << table->item(r, c)->text();
    return texts;
  }
  static QStringList headers(QTableWidget* table) {
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c) texts << table->horizontalHeaderItem(c)->text();
    return texts;
  }
};

// hwId decides which table the record lands in. Fields not set here keep their defaults, which the
// table test sees as zeros.
AdminRecord device(const std::string& id, int hwId, int vBat) {
  AdminRecord info;
  info.deviceId = id;
  info.hwId = hwId;
  info.sensorsData.vBat = vBat;
  info.fwMajor = 3;
  info.fwMinor = 12;
  return info;
}

TEST_F(HomeScreen, ShowsTheControlsWithTheirTexts) {
  ASSERT_NE(home, nullptr);
  for (const char* text : {"Connect", "Close port", "to CSV", "GET TOF", "scan ports"}) {
    auto* button = test::findNamed<QPushButton>(home, text);
    ASSERT_NE(button, nullptr) << text;
    EXPECT_TRUE(button->isEnabled()) << text;
  }
  auto* bar = home->findChild<AppBar*>();
  EXPECT_EQ(bar->title(), "home");
  // The window has been neither shown nor resized, so this is the plot's starting size.
  EXPECT_EQ(home->plot()->size(), QSize(400, 400));
}

TEST_F(HomeScreen, TablesListAnchorsAndTagsApartWithTheSixColumns) {
  // Hardware id 71 goes to the anchors, 119 and also 5 to the tags. The second anchor comes last,
  // after both tags, to show that each table keeps the order of the records.
  view.deviceList = {device("A10001", 71, 255), device("B70001", 119, 128), device("C00001", 5, 0),
                     device("A10002", 71, 200)};
  home->rebuild();
  const QStringList columns{"ID", "vBat", "cycleID", "seat", "fwVer", "txPow"};
  EXPECT_EQ(headers(home->anchorTableWidget()), columns);
  EXPECT_EQ(headers(home->tagTableWidget()), columns);
  ASSERT_EQ(home->anchorTableWidget()->rowCount(), 2);
  EXPECT_EQ(row(home->anchorTableWidget(), 0),
            (QStringList{"A10001", "100", "0", "0", "3.12", "0"}));
  // The battery reading is shown as a percentage of 255: 200 / 255 is 78.4 %, shown as 78, and 255
  // gives the 100 above.
  EXPECT_EQ(row(home->anchorTableWidget(), 1)[1], "78");
  ASSERT_EQ(home->tagTableWidget()->rowCount(), 2);
  EXPECT_EQ(row(home->tagTableWidget(), 0)[0], "B70001");
  EXPECT_EQ(row(home->tagTableWidget(), 1)[0], "C00001");
  EXPECT_EQ(home->anchorTableWidget()->verticalHeader()->defaultSectionSize(), 30);

  // Anchor rows cannot be highlighted; tag rows can be selected as usual.
  EXPECT_EQ(home->anchorTableWidget()->selectionMode(), QAbstractItemView::NoSelection);
  EXPECT_NE(home->tagTableWidget()->selectionMode(), QAbstractItemView::NoSelection);

  // Rows from the previous rebuild must go when the list is empty, while the columns stay.
  view.deviceList.clear();
  home->rebuild();
  EXPECT_EQ(home->anchorTableWidget()->rowCount(), 0);
  EXPECT_EQ(home->anchorTableWidget()->columnCount(), 6);
}

TEST_F(HomeScreen, NotificationsAreMergedIntoOneRebuildAtTheDisplaysPace) {
  view.deviceList = {device("A10001", 71, 255)};
  // A baseline, because building the window may already have read the list.
  const int before = view.deviceReads;
  for (int i = 0; i < 20; ++i) pipeline.notifyListeners();
  // Nothing changes at once...
  EXPECT_EQ(home->anchorTableWidget()->rowCount(), 0);
  // ...and the rebuild follows shortly, once for the whole burst.
  EXPECT_TRUE(QTest::qWaitFor([&] { return home->anchorTableWidget()->rowCount() == 1; }, 2000));
  // Three more delays give a second, unwanted rebuild time to happen before the reads are counted.
  QTest::qWait(3 * HomePage::kRebuildDelayMs);
  EXPECT_EQ(view.deviceReads - before, 1);
}

// Frame passes that never pause (a fast receiver, many tags) neither hold the screen back until
// they stop nor rebuild it faster than once per kRebuildDelayMs.
TEST_F(HomeScreen, AnEndlessStreamOfNotificationsRebuildsAtMostOncePerDelay) {
  QElapsedTimer clock;
  clock.start();
  const int before = view.deviceReads;
  // The burst repeats without a pause for twenty delays, and processEvents lets a due timer fire
  // in between. A timer restarted by each notification would never run out here, which the lower
  // bound of 2 catches.
  while (clock.elapsed() < 20 * HomePage::kRebuildDelayMs) {
    for (int i = 0; i < 50; ++i) pipeline.notifyListeners();
    QCoreApplication::processEvents();
  }
  const int rebuilds = view.deviceReads - before;
  // Read after the rebuilds were counted, so the time is not shorter than the span they took. At
  // exactly twenty delays the limit below is 20 / 0.95 + 1 = 22.05, so 22 rebuilds pass and 23
  // fail.
  const double elapsed = static_cast<double>(clock.elapsed());
  EXPECT_GE(rebuilds, 2);
  // A coarse timer may fire up to 5 % early.
  EXPECT_LE(rebuilds, elapsed / (0.95 * HomePage::kRebuildDelayMs) + 1) << elapsed << " ms";
}

TEST_F(HomeScreen, PlotSpansTheInitialRangeUntilAnchorsAreLocatedThenTheSquareExtent) {
  // With no layout in the view, the axes keep a tiny range around zero.
  home->rebuild();
  EXPECT_DOUBLE_EQ(home->plot()->axisX()->min(), -0.01);
  EXPECT_DOUBLE_EQ(home->plot()->axisX()->max(), 0.01);
  EXPECT_DOUBLE_EQ(home->plot()->axisY()->max(), 0.01);
  EXPECT_TRUE(home->plot()->pointSeries().empty());

  // Positions are in millimetres, the plot in metres. The largest coordinate regardless of sign is
  // 4000, so both axes run from -4 to 4 and the scale is the same in each direction.
  view.located = SurveyedLayout{{SurveyedAnchor{"A1", 3000, 0, 0, true},
                                 SurveyedAnchor{"A2", 0, 4000, 1, true},
                                 SurveyedAnchor{"A3", -2500, 1000, 2, true}}};
  view.positions = {TagPosition{"T1", 2000, 1500, 1}};
  home->rebuild();
  EXPECT_DOUBLE_EQ(home->plot()->axisX()->min(), -4.0);
  EXPECT_DOUBLE_EQ(home->plot()->axisX()->max(), 4.0);
  EXPECT_DOUBLE_EQ(home->plot()->axisY()->min(), -4.0);
  EXPECT_DOUBLE_EQ(home->plot()->axisY()->max(), 4.0);
  const auto& series = home->plot()->pointSeries();
  // Three anchors come first and the tag follows, so index 3 is T1 in the checks below.
  ASSERT_EQ(series.size(), 4u);
  EXPECT_EQ(series[2]->color(), QColor(0xF4, 0x43, 0x36));  // anchorIndex 2: red
  EXPECT_EQ(series[3]->at(0), QPointF(2.0, 1.5));
  EXPECT_EQ(series[3]->color(), QColor(0x67, 0x3A, 0xB7));  // deep purple
  EXPECT_EQ(series[3]->pointLabelsFormat(), "T1");
  EXPECT_EQ(series[0]->pointLabelsFormat(), "A1");
  EXPECT_EQ(series[0]->markerSize(), 12.0);

  // A point that moves glides from where it was shown; its label goes with it.
  view.positions[0] = TagPosition{"T1", -1000, 500, 2};
  home->rebuild();
  // Straight after the rebuild the point is still at its old place; it reaches the new one only as
  // the event loop runs.
  EXPECT_EQ(series[3]->at(0), QPointF(2.0, 1.5));
  EXPECT_TRUE(QTest::qWaitFor([&] { return series[3]->at(0) == QPointF(-1.0, 0.5); }, 2000));
  EXPECT_EQ(series[3]->color(), QColor(0x60, 0x7D, 0x8B));  // -0.5 mod 18 = 17.5: blue grey
}

// In a large window Home uses the room: the plot a larger square (its axes and colours as
// before), the tables as many rows as fit their share; at 32 tags in a clump the labels that
// would overlap are left out (shown on hover), and those drawn never overlap.
TEST_F(HomeScreen, UsesALargeWindowAndLeavesOutLabelsThatWouldOverlap) {
  app.resize(1060, 660);
  // Shown for real, because the sizes compared below come from the window's layout.
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  QCoreApplication::processEvents();
  const int first = home->plot()->width();
  EXPECT_GE(first, PositionPlot::kSide);
  app.resize(1600, 1000);
  // Sends the pending layout requests now, so the widths below belong to the new window size.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  EXPECT_GT(home->plot()->width(), first + 200);
  // The plot's lower edge is converted to the page's coordinates before it is compared with the
  // page's height.
  EXPECT_LE(home->plot()->mapTo(home, QPoint(0, home->plot()->height())).y(), home->height())
      << "the whole plot in view";
  EXPECT_EQ(home->plot()->width(), home->plot()->height());

  view.located = SurveyedLayout{{SurveyedAnchor{"A1", 10000, 0, 0, true},
                                 SurveyedAnchor{"A2", 0, 10000, 1, true},
                                 SurveyedAnchor{"A3", -10000, 0, 2, true}}};
  // Eight columns 1100 mm apart and four rows only 250 mm apart: i = 31 is column 7, row 3, at x
  // 8700 and y 1750. On axes reaching 10 m each way, the rows lie close enough for labels to
  // collide.
  for (int i = 0; i < 32; ++i) {
    view.positions.push_back(TagPosition{"B7" + std::to_string(1000 + i), 1000 + 1100.0 * (i % 8),
                                         1000 + 250.0 * (i / 8), 1});
    // The table is filled from the device list and the plot from the positions, so each tag is
    // entered in both.
    view.deviceList.push_back(device("B7" + std::to_string(1000 + i), 119, 200));
  }
  home->rebuild();
  // Ends the glide, so that the labels are judged with the points at their final places.
  home->plot()->finishMove();
  QCoreApplication::processEvents();
  const std::vector<bool> shown = home->plot()->labelsShown();
  // 3 anchors and 32 tags, the anchors first.
  ASSERT_EQ(shown.size(), 35u);
  EXPECT_TRUE(shown[0] && shown[1] && shown[2]) << "the anchors' labels come first";
  // Together with the next check this rules out both extremes: hiding nothing and hiding nearly
  // everything.
  EXPECT_GT(std::count(shown.begin(), shown.end(), false), 8) << "the clump's labels thinned";
  EXPECT_GT(std::count(shown.begin(), shown.end(), true), 4);
  // Each pair of drawn labels is compared once, as j starts after i.
  const auto& boxes = home->plot()->shownLabelBoxes();
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j)
      EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " / " << j;
  // The tags' table shows more than a handful of rows at once.
  QTableWidget* tags = home->tagTableWidget();
  // Counts the rows that fit the visible area, not the rows in the table.
  EXPECT_GE(tags->viewport()->height() / DeviceDataTable::kRowHeight, 9);
}

TEST_F(HomeScreen, ScanAndTheDropdownChooseTheReceiverPort) {
  backend.add("/dev/ttyUSB0");
  auto other = backend.add("/dev/ttyS0");
  // Another product text, so the scan has to pass this port over: two of three are listed.
  other->product = "FT232R USB UART";
  backend.add("/dev/ttyUSB1");
  test::findNamed<QPushButton>(home, "scan ports")->click();
  QComboBox* ports = home->portDropdown();
  ASSERT_EQ(ports->count(), 2);
  EXPECT_EQ(ports->itemText(0), "/dev/ttyUSB0");
  EXPECT_EQ(ports->currentText(), "/dev/ttyUSB1");
  // Emitted by hand because Qt sends activated() only for a user's choice, not when the index is
  // set from code.
  ports->activated(0);
  EXPECT_EQ(home->state().selectedPort, "/dev/ttyUSB0");
  test::findNamed<QPushButton>(home, "Connect")->click();
  // The port picked in the list is opened, not /dev/ttyUSB1, which the scan had selected.
  EXPECT_TRUE(service.holdsOpen("/dev/ttyUSB0"));
}

TEST_F(HomeScreen, AScanThatFindsNoReceiverSaysWhatToCheck) {
  // isHidden() tells whether the label itself was hidden, so it works although the window is never
  // shown.
  EXPECT_TRUE(home->noReceiverHint()->isHidden());  // nothing said before a scan
  home->scanPorts();
  EXPECT_FALSE(home->noReceiverHint()->isHidden());
  for (const char* what : {"cable", "dialout", "--demo"}) {
    EXPECT_TRUE(home->noReceiverHint()->text().contains(what)) << what;
  }
  // A later scan that does find a receiver must take the hint away again.
  backend.add("/dev/ttyUSB0");
  home->scanPorts();
  EXPECT_TRUE(home->noReceiverHint()->isHidden());
}

TEST_F(HomeScreen, ConnectWithNothingSuitablePrintsELSEE) {
  // Pressed with no port added and no scan made; exactly one line may follow.
  test::findNamed<QPushButton>(home, "Connect")->click();
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"ELSEE"});
  EXPECT_FALSE(service.portLabel());
}

TEST_F(HomeScreen, ClosePortEmptiesTheReceiveBufferAndDisconnects) {
  backend.add("/dev/ttyUSB0");
  home->scanPorts();
  // The scan has already selected the only port, so none needs to be picked.
  home->connectSelectedPort();
  ASSERT_TRUE(service.portLabel());
  // Put straight into the buffer, with no frame pass run afterwards, so the bytes are still there
  // when the button is pressed.
  pipeline.buffer()->appendData(Bytes{0x01, 0x09});
  test::findNamed<QPushButton>(home, "Close port")->click();
  EXPECT_TRUE(pipeline.buffer()->buffer().empty());
  EXPECT_FALSE(service.portLabel());
  // Only the first line is fixed; closing may report more after it.
  EXPECT_EQ(diagnostics.lines().front(), "close");
}

}  // namespace
}  // namespace velk
