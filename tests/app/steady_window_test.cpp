// The window keeps its width whatever the status bar says, and a message is shown whole.
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "app/alerts/alert_monitor.h"
#include "app/alerts/alerts_indicator.h"
#include "app/pages/home_page.h"
#include "app/recording/recording_indicator.h"
#include "app/shell/main_window.h"
#include "app/shell/window_fit.h"
#include "app/shell/window_place.h"
#include "app/status/operator_status_bar.h"
#include "map_fixture.h"

namespace velk {
namespace {

struct SteadyWindowTest : test::MapFixture {
  MainWindow app{context};
  OperatorStatusBar* bar() { return qobject_cast<OperatorStatusBar*>(app.statusBar()); }
  void showAt(int width, int height) {
    app.resize(width, height);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  }
  void settle() {
    bar()->sample();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
};

// What grew the window before: a long recording name whose size lengthens, the live output
// switched on, the session file and a survey that blames an anchor.
TEST_F(SteadyWindowTest, StatusTextsGrowingNeverWidenTheWindow) {
  ASSERT_NE(bar(), nullptr);
  showAt(1000, 640);
  settle();
  const int width = app.width();
  ASSERT_EQ(width, 1000);

  const std::string longPath =
      "/home/operator/captures/warehouse-north-hall/" + std::string(120, 'x') + ".vcap";
  feeds.setRecordFile(longPath);
  feeds.setSessionFile("/home/operator/.local/share/velk/sessions/20261216_201500.velk");
  feeds.setLogFile("/home/operator/.local/state/velk/velk.log");
  MqttOptionText liveOutput;
  liveOutput.url = "mqtt://127.0.0.1:1";
  ASSERT_FALSE(feeds.output().configure({liveOutput, std::nullopt}));
  view.statusFigures.survey = PipelineStatus::Survey::Located;
  view.statusFigures.locatedAnchors = 12;
  view.statusFigures.layoutSuspectAnchor = "0A1BFF";
  settle();
  EXPECT_EQ(app.width(), width);
  EXPECT_LE(app.minimumSizeHint().width(), width);
  EXPECT_LE(app.minimumWidth(), width);

  // Every figure is on the bar by its key figure, whole, and the rest under "details".
  EXPECT_FALSE(bar()->liveOutput()->isHidden());
  EXPECT_FALSE(bar()->log()->isHidden());
  EXPECT_EQ(bar()->recording()->text().toStdString(), "recording to " + longPath);
  EXPECT_TRUE(bar()->detailLines().contains(QString::fromStdString("recording to " + longPath)));
  for (QWidget* item : std::initializer_list<QWidget*>{
           bar()->connection(), bar()->survey(), bar()->liveOutput(), bar()->log(),
           bar()->messagesButton(), bar()->detailsButton()}) {
    EXPECT_GT(item->width(), 0) << item->objectName().toStdString();
    EXPECT_LE(item->geometry().right(), bar()->width()) << item->objectName().toStdString();
  }

  // The recording's size keeps lengthening, a second at a time.
  for (int kilobytes = 1; kilobytes < 100000; kilobytes *= 7) {
    feeds.setRecordFile(longPath + ", " + std::to_string(kilobytes) + ".0 kB");
    settle();
    EXPECT_EQ(app.width(), width);
  }
}

// The "● REC …" item the application adds while recording: its size grows from bytes to
// megabytes without moving anything.
TEST_F(SteadyWindowTest, ARecordingsGrowingSizeNeverWidensTheWindow) {
  QTemporaryDir dir;
  const std::filesystem::path path =
      dir.filePath(QString(60, 'r') + QStringLiteral(".vcap")).toStdString();
  ChunkRecorder recorder(path, loop, diagnostics);
  auto* rec = new RecordingIndicator(recorder);
  app.statusBar()->addPermanentWidget(rec);
  showAt(1000, 640);
  settle();
  const int width = app.width();
  const Bytes chunk(4096, 0x55);
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < (1 << (2 * round)); ++i) recorder.record(chunk);
    rec->refresh();
    settle();
    EXPECT_EQ(app.width(), width) << rec->text().toStdString();
  }
  EXPECT_TRUE(rec->text().startsWith(QStringLiteral("\u25CF REC ")));
  EXPECT_TRUE(rec->text().endsWith(" MB")) << rec->text().toStdString();
  EXPECT_TRUE(rec->tipText().contains(QString::fromStdString(path.string())) || !rec->isElided());
}

// At the first window size every item on the bar shows its key figure whole, with a long port
// name, a large table, a recording, the live output, the log and a survey that blames an anchor;
// what is left out is under "details". The window keeps its size and place for the next start.
TEST_F(SteadyWindowTest, TheBarsItemsKeepTheirKeyFigureAtTheFirstWidth) {
  // As the application has it: the recording's size and the alerts beside the figures.
  QTemporaryDir captures;
  ChunkRecorder recorder(captures.filePath("run.vcap").toStdString(), loop, diagnostics);
  recorder.record(Bytes(300'000, 0x55));
  auto* rec = new RecordingIndicator(recorder);
  app.statusBar()->addPermanentWidget(rec);
  rec->refresh();
  AlertMonitor alerts{feeds};
  app.statusBar()->addPermanentWidget(new AlertsIndicator(alerts));
  showAt(1060, 660);
  backend.add("/dev/ttyUSB0");
  service.connect("/dev/ttyUSB0");
  ASSERT_TRUE(feeds.connectedPort());
  feeds.setRecordFile("/home/operator/captures/warehouse-north-hall/" + std::string(60, 'x') +
                      ".vcap");
  feeds.setSessionFile("/home/operator/.local/share/velk/sessions/20261216_201500.velk");
  feeds.setLogFile("/home/operator/.local/state/velk/velk.log");
  MqttOptionText liveOutput;
  liveOutput.url = "mqtt://127.0.0.1:1";
  ASSERT_FALSE(feeds.output().configure({liveOutput, std::nullopt}));
  view.statusFigures.rowsStored = 12'345'678;
  view.statusFigures.survey = PipelineStatus::Survey::Located;
  view.statusFigures.locatedAnchors = 16;
  view.statusFigures.layoutSuspectAnchor = "0A1BFF";
  view.statusFigures.layoutWarning = "layout disagrees with its ranges at 0A1BFF by 0.8 m";
  settle();
  settle();  // a second sample: the rates are known
  ASSERT_EQ(app.width(), 1060);
  int shown = 0;
  for (ElidingLabel* item : bar()->findChildren<ElidingLabel*>()) {
    if (!item->isVisibleTo(&app)) continue;
    ++shown;
    EXPECT_FALSE(item->isElided())
        << item->objectName().toStdString() << ": " << item->shownText().toStdString();
    EXPECT_LE(item->geometry().right(), bar()->width()) << item->objectName().toStdString();
  }
  EXPECT_GE(shown, 5);
  EXPECT_EQ(bar()->connection()->text(), "/dev/ttyUSB0: connected");
  EXPECT_EQ(bar()->rows()->text(), "12 345 678 rows");
  EXPECT_EQ(bar()->survey()->text(), QStringLiteral("16 anchors \u00B7 0A1BFF off"));
  EXPECT_TRUE(bar()->rates()->text().endsWith(" rows/s"));
  EXPECT_TRUE(bar()->liveOutput()->text().startsWith("MQTT "));
  // The rest is whole under "details".
  const QStringList details = bar()->detailLines();
  EXPECT_TRUE(
      details.contains("session /home/operator/.local/share/velk/sessions/20261216_201500.velk"));
  EXPECT_TRUE(details.contains(bar()->recording()->text()));
  EXPECT_TRUE(details.contains("specified positioning") ||
              details.contains(bar()->positioning()->text()));
  EXPECT_TRUE(
      details.contains(QStringLiteral("16 anchors located, 0A1BFF off its ranges: survey again")));
  emit bar()->detailsButton()->menu()->aboutToShow();
  bool modes = false;
  for (QAction* action : bar()->detailsButton()->menu()->actions())
    modes = modes || (action->menu() != nullptr && action->menu()->actions().size() == 2);
  EXPECT_TRUE(modes) << "the mode of the next start is chosen there";

  // Its size and place are kept for the next start.
  app.resize(1300, 820);
  app.move(40, 30);
  rememberWindowPlace(app);
  MainWindow next{context};
  EXPECT_TRUE(restoreWindowPlace(next, QSize(1060, 660)));
  EXPECT_EQ(next.size(), QSize(1300, 820));
}

TEST_F(SteadyWindowTest, ElidingLabelShowsTheWholeTextInItsTooltipOnlyWhenCut) {
  showAt(1000, 640);
  ElidingLabel label;
  label.setToolTip("what it means");
  label.setText("short");
  label.resize(400, 20);
  EXPECT_FALSE(label.isElided());
  EXPECT_EQ(label.shownText(), "short");
  EXPECT_EQ(label.tipText(), "what it means");
  label.setText(QString(300, 'w'));
  EXPECT_TRUE(label.isElided());
  EXPECT_EQ(label.tipText(), QString(300, 'w') + "\nwhat it means");
  // However long the text, it asks for a bounded width and can be made narrow.
  EXPECT_LT(label.sizeHint().width(), 60 * label.fontMetrics().averageCharWidth());
  EXPECT_LT(label.minimumSizeHint().width(), 10 * label.fontMetrics().averageCharWidth());
}

// A laptop screen of 1366 × 768 at 1.5× scaling leaves about 910 × 480 device-independent pixels:
// every screen of the window fits in that, status bar included.
TEST_F(SteadyWindowTest, EveryScreenFitsASmallScaledScreen) {
  const QSize small(1366 * 2 / 3, 768 * 2 / 3 - 32);
  const QSize first = fittedToScreen(QSize(1060, 660), small);
  EXPECT_LE(first.width(), small.width());
  EXPECT_LE(first.height(), small.height());
  EXPECT_EQ(fittedToScreen(QSize(1060, 660), QSize(1920, 1050)), QSize(1060, 660));
  feeds.setRecordFile("/home/operator/captures/" + std::string(80, 'r') + ".vcap");
  feeds.setLogFile("/home/operator/.local/state/velk/velk.log");
  showAt(first.width(), first.height());
  for (const char* route : {"/", "/map", "/matrix"}) {
    if (std::string(route) != "/") app.pushNamed(route);
    settle();
    EXPECT_LE(app.minimumSizeHint().width(), first.width()) << route;
    EXPECT_LE(app.minimumSizeHint().height(), first.height()) << route;
    EXPECT_EQ(app.size(), first) << route;
  }
}

TEST_F(SteadyWindowTest, MessagesAreShownWholeAndKept) {
  showAt(1000, 640);
  const QString first =
      "Survey armed again: the anchors are located anew in 15 s; the table keeps every row.";
  const QString second = "CSV file saved: /home/operator/csv/" + QString(60, 'c') + ".csv";
  messages.post(first.toStdString());
  messages.post(second.toStdString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar()->notices().notices().size() == 2; }, 2000));
  // The newest is over the window, whole, above the status bar and inside the window.
  NoticeToast* toast = bar()->toast();
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_EQ(toast->text(), second);
  EXPECT_TRUE(toast->wordWrap());
  EXPECT_GE(toast->height(), toast->heightForWidth(toast->width()));
  EXPECT_LE(toast->geometry().bottom(), bar()->geometry().top());
  EXPECT_GE(toast->geometry().left(), 0);
  EXPECT_EQ(app.width(), 1000);

  // "messages" lists both, newest first, with their times.
  QMenu* menu = bar()->messagesButton()->menu();
  ASSERT_NE(menu, nullptr);
  emit menu->aboutToShow();
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_TRUE(actions[0]->toolTip().endsWith(second));
  EXPECT_TRUE(actions[1]->toolTip().endsWith(first));
  EXPECT_EQ(RecentNotices::line({QDateTime(QDate(2026, 1, 2), QTime(14, 3, 27)), "Port closed."}),
            "14:03:27  Port closed.");

  // A click puts it away before its time.
  QTest::mouseClick(toast, Qt::LeftButton);
  EXPECT_FALSE(toast->isVisible());
}

TEST(RecentNotices, KeepTheNewestHundred) {
  RecentNotices notices;
  for (int i = 0; i < 130; ++i) notices.add(QString::number(i));
  ASSERT_EQ(notices.notices().size(), RecentNotices::kKept);
  EXPECT_EQ(notices.notices().front().text, "30");
  EXPECT_EQ(notices.notices().back().text, "129");
}

}  // namespace
}  // namespace velk
