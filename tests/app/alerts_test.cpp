// Alerts raised and cleared on the devices' figures, acknowledged on the status bar and
// published on the live output; names and wall-clock times in the live output's messages.
#include <QMenu>
#include <QTest>

#include "app/alerts/alert_monitor.h"
#include "app/alerts/alerts_indicator.h"
#include "app/shell/main_window.h"
#include "map_fixture.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_subscriber.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kSecond = 1'000'000;

struct AlertsTest : test::MapFixture {
  std::int64_t now = 0;
  QStringList shown;
  AlertMonitor monitor{feeds, [this] { return now; }};
  AlertsIndicator indicator{monitor};

  AlertsTest() {
    QObject::connect(&messages, &ScreenMessages::message,
                     [this](const QString& text) { shown << text; });
    monitor.setThresholds(AlertThresholds{10.0, 10.0, 20, true});
  }
  void heard(const std::string& tag, std::int64_t at, std::vector<std::string> anchors) {
    RawPositionEvent event;
    event.timeMicros = at;
    event.tagId = tag;
    event.cycleId = at / 100'000;
    event.anchorsUsed = std::move(anchors);
    feeds.devices().onRawPosition(event);
  }
  void battery(const std::string& id, int hwId, int vBat, std::int64_t at) {
    DeviceRecordEvent event;
    event.timeMicros = at;
    event.record.deviceId = id;
    event.record.hwId = hwId;
    event.record.sensorsData.vBat = vBat;
    feeds.devices().onDeviceRecord(event);
  }
  // The texts of the menu's actions of that object name, in order.
  QStringList menuLines(const QString& name) {
    QStringList lines;
    for (QAction* action : indicator.menu()->actions())
      if (action->objectName() == name) lines << action->text();
    return lines;
  }
  QAction* findAction(const QString& name, const QString& containing) {
    for (QAction* action : indicator.menu()->actions())
      if (action->objectName() == name && action->text().contains(containing)) return action;
    ADD_FAILURE() << "no action " << name.toStdString() << " with " << containing.toStdString();
    static QAction none;
    return &none;
  }
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.runFor(20ms);
      QCoreApplication::processEvents();
    }
    return true;
  }
};

TEST_F(AlertsTest, ATagLostIsRaisedShownUntilAcknowledgedAndCleared) {
  heard("B1", 1 * kSecond, {"A1", "A2", "A3"});
  battery("B1", kTagHwId, 200, 1 * kSecond);
  now = 5 * kSecond;
  monitor.check();
  EXPECT_TRUE(monitor.active().empty());
  EXPECT_EQ(indicator.text(), "alerts");

  // The anchors keep ranging (another tag), B1 falls silent.
  for (std::int64_t t = 2; t <= 12; ++t) heard("B2", t * kSecond, {"A1", "A2", "A3"});
  now = 12 * kSecond;
  monitor.check();
  ASSERT_EQ(monitor.active().size(), 1u);
  EXPECT_EQ(monitor.active()[0].text, "tag B1 lost: not heard for 10 s");
  EXPECT_TRUE(monitor.needsAcknowledging());
  EXPECT_EQ(indicator.text(), QStringLiteral("\u26A0 1 alert"));
  EXPECT_TRUE(indicator.styleSheet().contains("#c62828"));
  EXPECT_TRUE(indicator.toolTip().contains("tag B1 lost"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return shown.contains("Alert: tag B1 lost: not heard for 10 s"); }, 2000))
      << shown.join(" | ").toStdString();

  // Acknowledged: no longer red, still counted while it holds.
  indicator.click();
  EXPECT_FALSE(monitor.needsAcknowledging());
  EXPECT_EQ(indicator.text(), "1 alert");
  EXPECT_TRUE(indicator.styleSheet().isEmpty());
  monitor.check();  // still holding: nothing new to acknowledge
  EXPECT_EQ(indicator.text(), "1 alert");

  // B1 heard again: cleared, listed among the events, said on screen.
  heard("B1", 13 * kSecond, {"A1", "A2", "A3"});
  now = 13 * kSecond;
  monitor.check();
  EXPECT_TRUE(monitor.active().empty());
  EXPECT_EQ(indicator.text(), "alerts");
  ASSERT_EQ(monitor.events().size(), 2u);
  EXPECT_TRUE(monitor.events()[0].raised);
  EXPECT_FALSE(monitor.events()[1].raised);
  EXPECT_TRUE(
      alertEventLine(monitor.events()[1]).endsWith("  cleared: tag B1 lost: not heard for 10 s"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return shown.contains("Alert cleared: tag B1 lost: not heard for 10 s"); }, 2000));
  emit indicator.menu()->aboutToShow();
  const QStringList history = menuLines("alertEvent");
  ASSERT_EQ(history.size(), 2);  // newest first
  EXPECT_TRUE(history[0].contains("cleared: tag B1 lost"));
  EXPECT_TRUE(history[1].contains("raised: tag B1 lost"));
  EXPECT_TRUE(menuLines("alertActive").isEmpty());
}

// "Close port": nothing is heard any more, and that is one alert, said once, not one per tag and
// anchor; connected again, it clears, and silence counts from then.
TEST_F(AlertsTest, ClosingThePortRaisesOneAlertForTheReceiver) {
  backend.add("/dev/ttyUSB0");
  service.connect("/dev/ttyUSB0");
  ASSERT_TRUE(feeds.connectedPort());
  std::vector<std::string> anchors;
  for (int i = 1; i <= 10; ++i) anchors.push_back("A" + std::to_string(i));
  for (int i = 1; i <= 32; ++i) heard("B" + std::to_string(i), 1 * kSecond, anchors);
  now = 2 * kSecond;
  monitor.check();
  EXPECT_TRUE(monitor.active().empty());
  shown.clear();

  host.closePort();
  ASSERT_TRUE(waitUntil([&] { return !feeds.connectedPort(); }));
  for (const std::int64_t at : {3, 15, 60, 300}) {
    now = at * kSecond;
    monitor.check();
  }
  ASSERT_EQ(monitor.active().size(), 1u);
  EXPECT_EQ(monitor.active()[0].kind, AlertKind::ReceiverLost);
  EXPECT_EQ(monitor.active()[0].text,
            "receiver disconnected (/dev/ttyUSB0): the port is closed, no device is heard");
  EXPECT_EQ(monitor.events().size(), 1u);
  EXPECT_EQ(indicator.text(), QStringLiteral("\u26A0 1 alert"));
  ASSERT_TRUE(waitUntil([&] { return !shown.filter("Alert").isEmpty(); }));
  EXPECT_EQ(shown.filter("Alert"),
            QStringList{"Alert: receiver disconnected (/dev/ttyUSB0): the port is closed, no "
                        "device is heard"});

  // Connected again: cleared at once, and nothing is lost until the threshold has passed anew.
  service.connect("/dev/ttyUSB0");
  ASSERT_TRUE(feeds.connectedPort());
  now = 301 * kSecond;
  monitor.check();
  EXPECT_TRUE(monitor.active().empty());
  ASSERT_TRUE(waitUntil([&] { return !shown.filter("Alert cleared: receiver").isEmpty(); }));
  now = 310 * kSecond;
  monitor.check();
  EXPECT_TRUE(monitor.active().empty());
  // Still not heard at the threshold: lost for real, each listed, said in one message per cause.
  shown.clear();
  now = 311 * kSecond;
  monitor.check();
  EXPECT_EQ(monitor.active().size(), 42u);
  ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
  EXPECT_EQ(shown, QStringList{"Alerts: tag lost 32 raised; anchor silent 10 raised (the alerts "
                               "list has each)."});
}

// The list reads what holds now, grouped by cause, each acknowledged on its own or all at once,
// then the history; the button keeps one width whatever it says.
TEST_F(AlertsTest, TheListHasWhatHoldsNowGroupedAndAcknowledgedOneByOne) {
  const int quietWidth = indicator.width();
  heard("B1", 1 * kSecond, {"A1", "A2", "A3"});
  heard("B2", 1 * kSecond, {"A1", "A2", "A3"});
  battery("B3", kTagHwId, 30, 1 * kSecond);
  for (std::int64_t t = 2; t <= 12; ++t) heard("B3", t * kSecond, {"A1", "A2", "A3"});
  now = 12 * kSecond;
  monitor.check();
  ASSERT_EQ(monitor.active().size(), 3u);  // B1, B2 lost; B3's battery
  EXPECT_EQ(indicator.text(), QStringLiteral("\u26A0 3 alerts"));
  EXPECT_EQ(indicator.width(), quietWidth) << "the arrow stays where it was";

  emit indicator.menu()->aboutToShow();
  QStringList all;
  for (QAction* action : indicator.menu()->actions()) all << action->text();
  const auto at = [&](const QString& text) { return all.indexOf(text); };
  ASSERT_GE(at("active now"), 0) << all.join(" | ").toStdString();
  EXPECT_LT(at("active now"), at("tag lost (2)"));
  EXPECT_LT(at("tag lost (2)"), at("battery low (1)"));
  EXPECT_LT(at("battery low (1)"), at("history"));
  EXPECT_EQ(menuLines("alertActive").size(), 3);
  EXPECT_EQ(menuLines("alertEvent").size(), 3);

  // One acknowledged: still red for the others.
  findAction("alertActive", "tag B2 lost")->trigger();
  EXPECT_TRUE(monitor.needsAcknowledging());
  emit indicator.menu()->aboutToShow();
  EXPECT_TRUE(findAction("alertActive", "tag B2 lost")->text().contains(QStringLiteral("\u2713")));
  // All at once.
  findAction("alertsAcknowledgeAll", "")->trigger();
  EXPECT_FALSE(monitor.needsAcknowledging());
  EXPECT_EQ(indicator.text(), "3 alerts");
  EXPECT_EQ(indicator.width(), quietWidth);
  // Raised again later, it is new and needs acknowledging again.
  heard("B2", 13 * kSecond, {"A1", "A2", "A3"});
  now = 13 * kSecond;
  monitor.check();
  EXPECT_FALSE(monitor.needsAcknowledging());
  now = 23 * kSecond;
  monitor.check();
  EXPECT_TRUE(monitor.needsAcknowledging());

  // The sound is the operator's choice, remembered.
  emit indicator.menu()->aboutToShow();
  findAction("alertSound", "")->setChecked(true);
  EXPECT_TRUE(monitor.sound());
  heard("B4", 24 * kSecond, {"A1"});
  now = 34 * kSecond;
  monitor.check();
  EXPECT_EQ(monitor.soundsMade(), 1);
  EXPECT_TRUE(AlertMonitor(feeds, [this] { return now; }).sound());
  monitor.setSound(false);
}

TEST_F(AlertsTest, BatteryAnchorAndForbiddenZoneAlertsUseTheNames) {
  feeds.names().set("A9", "north door", std::nullopt);
  battery("A9", kAnchorHwId, 30, 1 * kSecond);  // 12 %
  heard("B1", 1 * kSecond, {"A1", "A2", "A3"});
  monitor.setForbiddenZones({"aisle"});
  monitor.setZonesInside([](const std::string& tag) {
    return tag == "B1" ? std::vector<std::string>{"aisle"} : std::vector<std::string>{};
  });
  now = 2 * kSecond;
  monitor.check();
  std::vector<std::string> texts;
  for (const Alert& alert : monitor.active()) texts.push_back(alert.text);
  // In the order raised: the battery as soon as the zones were marked, the zone once B1 was in it.
  EXPECT_EQ(texts, (std::vector<std::string>{"north door (A9) battery low: 12 %",
                                             "tag B1 in the forbidden zone \"aisle\""}));
  // The thresholds come back in the next run.
  AlertThresholds changed{30.0, std::nullopt, 10, false};
  monitor.setThresholds(changed);
  AlertMonitor next(feeds, [this] { return now; });
  EXPECT_EQ(next.thresholds().tagLostSeconds, 30.0);
  EXPECT_FALSE(next.thresholds().anchorSilentSeconds);
  EXPECT_EQ(next.thresholds().batteryLowPercent, 10);
  EXPECT_FALSE(next.thresholds().forbiddenZones);
  EXPECT_EQ(next.forbiddenZones(), std::set<std::string>{"aisle"});
  // With those, neither alert holds any more.
  EXPECT_TRUE(monitor.active().empty());
}

TEST_F(AlertsTest, AZoneMarkedForbiddenOnTheMapRaisesItsAlertToo) {
  heard("B1", 1 * kSecond, {"A1", "A2", "A3"});
  monitor.setZonesInside([](const std::string& tag) {
    return tag == "B1" ? std::vector<std::string>{"bay 2"} : std::vector<std::string>{};
  });
  feeds.zones().show(
      ZoneSet{ZoneFrame::Site, {Zone{"bay 2", {{0, 0}, {1, 0}, {1, 1}}, false, {}}}});
  now = 2 * kSecond;
  monitor.check();
  EXPECT_TRUE(monitor.active().empty());
  ASSERT_TRUE(feeds.zones().setForbidden("bay 2", true, SiteFrame{}));
  monitor.check();
  ASSERT_EQ(monitor.active().size(), 1u);
  EXPECT_EQ(monitor.active()[0].text, "tag B1 in the forbidden zone \"bay 2\"");
  // The thresholds' own list is left as it was.
  EXPECT_FALSE(monitor.forbiddenZones().contains("bay 2"));
  ASSERT_TRUE(feeds.zones().setForbidden("bay 2", false, SiteFrame{}));
  monitor.check();
  EXPECT_TRUE(monitor.active().empty());
}

// The live output carries the active alerts (retained while any holds) and, in every tag's and
// device's message, the wall-clock time and the name.
TEST_F(AlertsTest, AlertsNamesAndWallClockTimesAreOnTheLiveOutput) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  test::TestSubscriber subscriber(broker.port(), "velk/#");
  ASSERT_TRUE(subscriber.waitSubscribed());
  feeds.names().set("B1", "forklift 2", std::nullopt);
  MqttOptionText liveOutput;
  liveOutput.url = broker.url();
  ASSERT_FALSE(feeds.output().configure({liveOutput, std::nullopt}));
  backend.add("/dev/ttyUSB0");
  service.connect("/dev/ttyUSB0");
  ASSERT_TRUE(
      waitUntil([&] { return feeds.output().state() && feeds.output().state()->connected; }));

  monitor.setThresholds(AlertThresholds{10.0, std::nullopt, 20, true});  // anchors: no alert
  heard("B1", 1 * kSecond, {"A1", "A2", "A3"});
  now = 12 * kSecond;
  monitor.check();
  ASSERT_EQ(monitor.active().size(), 1u);
  ASSERT_TRUE(subscriber.waitFor([](const auto& messages) {
    for (const auto& message : messages)
      if (message.topic == "velk/ttyUSB0/alerts") return true;
    return false;
  }));
  const auto alerts = subscriber.on("velk/ttyUSB0/alerts");
  // Retained: a subscriber that comes later gets it at once.
  {
    test::TestSubscriber late(broker.port(), "velk/ttyUSB0/alerts");
    ASSERT_TRUE(late.waitForCount("velk/ttyUSB0/alerts", 1));
    EXPECT_TRUE(late.messages()[0].retained);
    EXPECT_EQ(late.messages()[0].payload, alerts.back().payload);
  }
  EXPECT_EQ(alerts.back().payload,
            R"({"active":[{"kind":"tag lost","device":"B1","name":"forklift 2","zone":null,)"
            R"("since":12000000,"text":"forklift 2 (B1) lost: not heard for 10 s"}]})");

  // A device's record, published as it arrives, carries its name and the wall-clock time.
  AdminRecord record;
  record.deviceId = "B1";
  record.hwId = kTagHwId;
  record.sensorsData.vBat = 200;
  const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
  FrameHandler& frames = pipeline;
  frames.onAdminPacket(record);
  ASSERT_TRUE(subscriber.waitFor([](const auto& messages) {
    for (const auto& message : messages)
      if (message.topic == "velk/ttyUSB0/devices/B1") return true;
    return false;
  }));
  const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
  const std::string body = subscriber.on("velk/ttyUSB0/devices/B1").back().payload;
  EXPECT_TRUE(body.ends_with(R"(,"name":"forklift 2"})")) << body;
  const auto ts = body.find(R"("ts":")");
  ASSERT_NE(ts, std::string::npos) << body;
  const QDateTime stamped =
      QDateTime::fromString(QString::fromStdString(body.substr(ts + 6, 24)), Qt::ISODateWithMs);
  ASSERT_TRUE(stamped.isValid()) << body;
  EXPECT_GE(stamped, before.addMSecs(-50)) << body;
  EXPECT_LE(stamped, after.addMSecs(50)) << body;

  // Cleared: the retained message goes (an empty body).
  heard("B1", 12 * kSecond + 1, {"A1", "A2", "A3"});
  monitor.check();
  ASSERT_TRUE(subscriber.waitFor([](const auto& messages) {
    int seen = 0;
    for (const auto& message : messages)
      if (message.topic == "velk/ttyUSB0/alerts") ++seen;
    return seen >= 2;
  }));
  EXPECT_TRUE(subscriber.on("velk/ttyUSB0/alerts").back().payload.empty());
}

}  // namespace
}  // namespace velk
