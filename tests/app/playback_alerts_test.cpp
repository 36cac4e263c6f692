// The operator's alerts of a live session are recorded in its session file, and its playback
// shows them in the alerts list as the moment moves: what was active then, and the history up
// to it.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <QMenu>

#include "app/alerts/alert_monitor.h"
#include "app/alerts/alerts_indicator.h"
#include "app/playback/playback_alerts.h"
#include "app/shell/operator_feeds.h"
#include "app_fixture.h"
#include "core/playback/session_moments.h"
#include "core/store/session_reader.h"

namespace velk {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kCycle = 80'000;
// 16 December 2026, 17:04:41 UTC: when the live session's event loop started.
constexpr std::int64_t kWallOrigin = 1'797'440'681'000'000;

// Tag B2's 16 period rows of cycle k.
std::vector<RowValues> cycleRows(std::int64_t k) {
  std::vector<RowValues> rows;
  for (std::int64_t p = 0; p < 16; ++p) {
    RowValues row;
    row.cycleId = k;
    row.periodId = p;
    row.did = std::string("B2");
    row.dida2a = std::string("A1");
    rows.push_back(row);
  }
  return rows;
}

struct RecordedAlerts : test::AppFixture {
  RecordedAlerts()
      : AppFixture("alerts.velk", RunDescription{"specified", "", RunClock::Wall, kWallOrigin, 0}) {
    context.feeds = &feeds;
    backend.add("/dev/ttyUSB0");
    service.connect("/dev/ttyUSB0");
    live.setThresholds(AlertThresholds{10.0, 10.0, 20, true});
    // As the application records them: through the pipeline, into its session file.
    live.setRecord([this](std::vector<StoredAlertEvent> changes) {
      host.recordAlertChanges(std::move(changes));
    });
  }
  std::filesystem::path session() const { return dir.filePath("alerts.velk").toStdString(); }

  // The session's cycles, 80 ms apart, up to `until` on the event loop's clock; B2 and B3 heard
  // every other second.
  void runUntil(std::int64_t until) {
    for (; cycle * kCycle <= until; ++cycle) {
      ASSERT_TRUE(pipeline.store().insertCycle(cycleRows(cycle), cycle * kCycle));
      if ((cycle * kCycle) % kSecond != 0) continue;
      heard("B2", cycle * kCycle);
      heard("B3", cycle * kCycle);
    }
    now = until;
    live.check();
  }
  void heard(const std::string& tag, std::int64_t at) {
    RawPositionEvent event;
    event.timeMicros = at;
    event.tagId = tag;
    event.anchorsUsed = {"A1", "A2", "A3"};
    feeds.devices().onRawPosition(event);
  }

  OperatorFeeds feeds{loop, host, view, diagnostics, messages, dir.filePath("site-frames.json")};
  std::int64_t now = 0;
  std::int64_t cycle = 0;
  AlertMonitor live{feeds, [this] { return now; }};
};

QStringList menuLines(AlertsIndicator& indicator, const QString& name) {
  indicator.fillMenu();
  QStringList lines;
  for (QAction* action : indicator.menu()->actions())
    if (action->objectName() == name) lines << action->text().trimmed();
  return lines;
}

TEST_F(RecordedAlerts, AreStoredInTheSessionAndPlayedBackAlongItsTimeline) {
  heard("B1", 1 * kSecond);
  runUntil(4 * kSecond);
  DeviceRecordEvent low;
  low.timeMicros = now;
  low.record.deviceId = "B3";
  low.record.hwId = kTagHwId;
  low.record.sensorsData.vBat = 38;
  feeds.devices().onDeviceRecord(low);
  live.check();            // B3's battery, raised at 4 s
  runUntil(12 * kSecond);  // B1 lost
  heard("B1", 13 * kSecond);
  runUntil(13 * kSecond);  // and heard again
  runUntil(16 * kSecond);
  host.closePort();
  for (int i = 0; i < 500 && feeds.connectedPort(); ++i) loop.runFor(std::chrono::milliseconds(10));
  ASSERT_FALSE(feeds.connectedPort());
  now = 20 * kSecond;  // the receiver, after the last cycle
  live.check();
  ASSERT_EQ(live.active().size(), 2u);

  // In the session file, on the run's clock (the wall clock of a live session).
  SessionReader reader(session(), false, SessionReadLocking::Locked);
  const std::vector<StoredAlertEvent> stored = reader.alertEvents();
  ASSERT_EQ(stored.size(), 4u);
  const struct {
    const char* change;
    const char* kind;
    const char* device;
    std::int64_t at;
  } expected[] = {{"raised", "battery low", "B3", 4 * kSecond},
                  {"raised", "tag lost", "B1", 12 * kSecond},
                  {"cleared", "tag lost", "B1", 13 * kSecond},
                  {"raised", "receiver lost", "/dev/ttyUSB0", 20 * kSecond}};
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i].change, expected[i].change);
    EXPECT_EQ(stored[i].kind, expected[i].kind);
    EXPECT_EQ(stored[i].device, expected[i].device);
    EXPECT_EQ(stored[i].timeMicros, kWallOrigin + expected[i].at);
    EXPECT_FALSE(stored[i].text.empty());
  }
  EXPECT_EQ(stored[2].raisedMicros, kWallOrigin + 12 * kSecond);  // the alert it clears
  EXPECT_EQ(stored[0].run, stored[3].run);

  // Played back: the alerts list follows the moment shown, forward and back.
  SessionMoments moments(session(), SessionReadLocking::Locked);
  const PlaybackAlerts placed(moments, stored);
  ASSERT_EQ(placed.events().size(), 4u);
  AlertMonitor shown(feeds);
  AlertsIndicator indicator(shown);
  const std::int64_t end = moments.durationMicros();
  const struct {
    std::int64_t at;
    QStringList active;
    int history;
  } cases[] = {
      {3 * kSecond, {}, 0},
      {5 * kSecond, {"B3"}, 1},
      {12'500'000, {"B1", "B3"}, 2},
      {14 * kSecond, {"B3"}, 3},
      // The receiver was lost after the last cycle: it shows at the end of the timeline.
      {end, {"/dev/ttyUSB0", "B3"}, 4},
      {3 * kSecond, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    placed.showUpTo(shown, c.at);
    QStringList devices;
    for (const Alert& alert : shown.active()) devices << QString::fromStdString(alert.device);
    devices.sort();
    EXPECT_EQ(devices, c.active);
    EXPECT_EQ(static_cast<int>(shown.events().size()), c.history);
    EXPECT_EQ(menuLines(indicator, "alertActive").size(), c.active.size());
    EXPECT_EQ(menuLines(indicator, "alertEvent").size(), c.history);
    // The past is shown, not acted on: nothing red, nothing to acknowledge.
    EXPECT_FALSE(shown.needsAcknowledging());
    EXPECT_TRUE(indicator.styleSheet().isEmpty());
    EXPECT_TRUE(menuLines(indicator, "alertsAcknowledgeAll").isEmpty());
  }
  placed.showUpTo(shown, end);
  EXPECT_EQ(indicator.text(), "2 alerts");
  const QStringList history = menuLines(indicator, "alertEvent");  // newest first, timed
  ASSERT_EQ(history.size(), 4);
  EXPECT_TRUE(history[0].contains("raised: receiver")) << history[0].toStdString();
  EXPECT_EQ(history[3].left(8), QDateTime::fromMSecsSinceEpoch((kWallOrigin + 4 * kSecond) / 1000)
                                    .toString(QStringLiteral("HH:mm:ss")));
  EXPECT_TRUE(history[2].contains("raised: tag B1 lost")) << history[2].toStdString();
}

}  // namespace
}  // namespace velk
