#include <unistd.h>
#include <QStatusBar>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/pages/home_page.h"
#include "app/pages/matrix_page.h"
#include "app/shell/main_window.h"
#include "app/status/operator_status_bar.h"
#include "core/runtime/file_diagnostics.h"
#include "map_fixture.h"
#include "support/packet_builders.h"

namespace velk {
namespace {

struct StatusBarTest : test::MapFixture {
  MainWindow app{context};
  OperatorStatusBar* bar() { return qobject_cast<OperatorStatusBar*>(app.statusBar()); }
};

TEST_F(StatusBarTest, ShowsTheFiguresOnEveryScreen) {
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->connection()->text(), "not connected");
  EXPECT_EQ(bar()->survey()->text(), "waiting for data");
  EXPECT_EQ(bar()->rows()->text(), "0 rows");
  EXPECT_EQ(bar()->recording()->text(), "not recording");
  EXPECT_TRUE(bar()->session()->isHidden());
  EXPECT_TRUE(bar()->log()->isHidden());  // lines on the terminal: no file to open

  backend.add("/dev/ttyUSB0");
  service.connect("/dev/ttyUSB0");
  armSurvey();
  feeds.setRecordFile("run.vcap");
  app.pushNamed("/matrix");
  app.pushNamed("/map");
  bar()->sample();
  EXPECT_EQ(bar()->connection()->text(), "/dev/ttyUSB0: connected");
  EXPECT_EQ(bar()->survey()->text(), "survey in 15 s");
  EXPECT_EQ(bar()->recording()->text(), "recording to run.vcap");
  EXPECT_TRUE(bar()->rates()->text().endsWith("rows/s"));
  EXPECT_TRUE(bar()->isVisibleTo(&app));
}

// The session stopped being written: a red item says so and how much is safe, whatever the screen,
// until the operator clicks it away; the other figures go on.
TEST_F(StatusBarTest, NotSavingStaysRedUntilAcknowledged) {
  ASSERT_NE(bar(), nullptr);
  bar()->sample();
  EXPECT_TRUE(bar()->notSaving()->isHidden());

  view.statusFigures.notSaving = "disk full";
  view.statusFigures.notSavingDetail = "insertData failed: COMMIT;: database or disk is full";
  view.statusFigures.cyclesSafe = 42;
  view.statusFigures.sessionFile = "/data/day.velk";
  view.statusFigures.rowsStored = 2268;
  app.pushNamed("/map");
  bar()->sample();
  EXPECT_FALSE(bar()->notSaving()->isHidden());
  EXPECT_EQ(bar()->notSaving()->text(),
            QStringLiteral("Not saving: disk full \u2014 42 cycles are safe in /data/day.velk"));
  EXPECT_TRUE(bar()->notSaving()->toolTip().contains("database or disk is full"));
  EXPECT_EQ(bar()->rows()->text(), "2 268 rows");

  bar()->sample();  // still there a second later
  EXPECT_FALSE(bar()->notSaving()->isHidden());
  bar()->notSaving()->click();
  bar()->sample();
  EXPECT_TRUE(bar()->notSaving()->isHidden());
}

// The receiver unplugged mid-cycle: the open cycle is dropped, Home and the bar say the port is
// gone and the operator is told what to do; connecting again clears it.
TEST_F(StatusBarTest, APortLostShowsOnTheBarAndDropsTheOpenCycle) {
  auto port = backend.add("/dev/ttyUSB0");
  service.connect("/dev/ttyUSB0");
  FrameHandler& frames = pipeline;
  frames.onRangingPacket(testing::ranging("A1", 4, {testing::tag("T1", {5})}));
  ASSERT_FALSE(pipeline.assembly().openRows().empty());
  QStringList shown;
  QObject::connect(&messages, &ScreenMessages::message,
                   [&](const QString& text) { shown << text; });

  port->queueError("/dev/ttyUSB0: device unplugged");
  ASSERT_TRUE(loop.runUntil([&] { return !service.portLabel().has_value(); }));
  EXPECT_TRUE(pipeline.assembly().openRows().empty());
  EXPECT_NE(std::find(diagnostics.lines().begin(), diagnostics.lines().end(),
                      "port lost: open cycle 4 dropped"),
            diagnostics.lines().end());
  bar()->sample();
  // The port is tried again by its name until it opens: the bar says so.
  EXPECT_EQ(bar()->connection()->text(), "/dev/ttyUSB0: port lost, reconnecting");
  auto* home = qobject_cast<HomePage*>(app.rootPage());
  EXPECT_EQ(test::findNamed<QLabel>(home, "connectionStatus")->text(),
            QStringLiteral("\u25CB not connected"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !shown.isEmpty() && shown.last().startsWith("Port lost (/dev/ttyUSB0"); }, 2000))
      << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.last().contains("Check the cable"));
  EXPECT_TRUE(shown.last().contains("tried again every"));

  service.connect("/dev/ttyUSB0");
  bar()->sample();
  EXPECT_EQ(bar()->connection()->text(), "/dev/ttyUSB0: connected");
}

TEST_F(StatusBarTest, OperatorActionsShowAShortMessage) {
  // The pages write to a context whose output also shows the operator's lines, as the
  // application's does.
  ScreenDiagnostics shown(diagnostics, messages, operatorActionMessage);
  PipelineHost showingHost{loop,     loop, PipelineHost::Delivery::AtOnce, pipeline, service, shown,
                           messages, {}};
  AppContext showing{loop, shown, showingHost, view, &feeds};
  MainWindow window(showing);
  auto* status = qobject_cast<OperatorStatusBar*>(window.statusBar());
  qobject_cast<HomePage*>(window.rootPage())->connectSelectedPort();
  // The line still goes to the log as before...
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"ELSEE"});
  // ...and the screen says what it means, in full, and keeps it among the recent messages.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !status->notices().notices().empty(); }, 2000));
  EXPECT_TRUE(status->notices().notices().back().text.contains("ELSEE"));
  ASSERT_NE(status->toast(), nullptr);
  EXPECT_TRUE(status->toast()->isVisibleTo(&window));
  EXPECT_EQ(status->toast()->text(), status->notices().notices().back().text);
}

TEST_F(StatusBarTest, TheLogFileIsOneClickAway) {
  feeds.setLogFile("/home/ana/.local/state/velk/velk.log");
  bar()->sample();
  QToolButton* log = bar()->log();
  EXPECT_FALSE(log->isHidden());
  EXPECT_EQ(log->text(), "log");
  EXPECT_EQ(log->toolTip(), "/home/ana/.local/state/velk/velk.log");
  log->click();
  // Shown inside the application, which says when it cannot read the file.
  ASSERT_NE(bar()->logViewer(), nullptr);
  EXPECT_TRUE(bar()->logViewer()->isVisible());
  EXPECT_TRUE(bar()->logViewer()->problem()->text().contains("velk.log"));
  bar()->logViewer()->close();
  // The other figures stay where they were.
  EXPECT_EQ(bar()->rows()->text(), "0 rows");
  EXPECT_EQ(bar()->connection()->text(), "not connected");
}

// In the application the screen's outputs wrap the log file: a line goes to both.
TEST(ScreenMessages, WrapTheLogFile) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("velk-screen-" + std::to_string(::getpid()));
  std::filesystem::remove_all(path);
  CapturedDiagnostics terminal;
  ScreenMessages messages;
  QStringList received;
  QObject::connect(&messages, &ScreenMessages::message,
                   [&](const QString& text) { received << text; });
  {
    FileDiagnostics file(path / "velk.log", terminal, nullptr);
    ScreenDiagnostics actions(file, messages, operatorActionMessage);
    actions.writeLine("close");
    actions.writeLine("all anchors finished");
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return received == QStringList{"Port closed."}; }, 2000));
  std::ifstream in(path / "velk.log");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "close\nall anchors finished\n");
  EXPECT_TRUE(terminal.lines().empty());
  std::filesystem::remove_all(path);
}

TEST(ScreenMessages, PicksTheOperatorsLinesAndLogsEveryLine) {
  struct Case {
    const char* line;
    const char* shown;  // nullptr: log only
  };
  const Case cases[] = {
      {"CSV file saved: /tmp/csv/x.csv", "CSV file saved: /tmp/csv/x.csv"},
      {"Data list is empty.", "Nothing to export: the table is empty."},
      {"Error writing CSV file: disk full", "Error writing CSV file: disk full"},
      {"CSV export failed: no such table", "CSV export failed: no such table"},
      {"close", "Port closed."},
      {"all anchors finished", nullptr},
      {"ELSEEWHERE", nullptr},
  };
  for (const auto& c : cases) {
    const auto shown = operatorActionMessage(c.line);
    if (c.shown == nullptr) {
      EXPECT_FALSE(shown) << c.line;
    } else {
      EXPECT_EQ(shown, std::optional<std::string>(c.shown)) << c.line;
    }
  }
  EXPECT_TRUE(operatorActionMessage("ELSEE"));
  EXPECT_EQ(everyLine("sp_get_port_by_name /dev/x failed"),
            std::optional<std::string>("sp_get_port_by_name /dev/x failed"));
}

TEST(ScreenMessages, ArriveOnTheScreensThreadFromAnyThread) {
  CapturedDiagnostics log;
  ScreenMessages messages;
  ScreenDiagnostics link(log, messages, everyLine);
  QStringList received;
  QObject::connect(&messages, &ScreenMessages::message,
                   [&](const QString& text) { received << text; });
  std::thread reader([&] { link.writeLine("port lost"); });
  reader.join();
  EXPECT_TRUE(received.isEmpty());  // queued, not called on the writer's thread
  EXPECT_TRUE(QTest::qWaitFor([&] { return received == QStringList{"port lost"}; }, 2000));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"port lost"});
}

}  // namespace
}  // namespace velk
