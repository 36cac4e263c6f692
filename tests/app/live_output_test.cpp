/*
 * Drives live MQTT output from its settings to what a subscriber and the operator see. Settings go
 * in through configure(), which returns a problem text or nothing. Accepted settings wait for a
 * receiver, and publishing starts once one is connected, whether or not the broker answers. The
 * results are read back from the phase and state, the on-screen messages, the diagnostics, the
 * status bar and the settings dialog. Tests that need a broker run a local mosquitto and are
 * skipped where there is none; the others point at loopback ports or use no network.
 */
#include "app/output/live_output.h"

#include <QTest>
#include <fstream>

#include "app/output/live_output_dialog.h"
#include "app/output/settings_wording.h"
#include "app/pages/home_page.h"
#include "app/shell/main_window.h"
#include "app/status/operator_status_bar.h"
#include "map_fixture.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_subscriber.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

using Text = std::optional<std::string>;

// Live output options as the command line gives them.
MqttOptionText mqtt(Text url = {}, Text caFile = {}, Text prefix = {}, Text qos = {},
                    Text credentialsFile = {}) {
  // Filled by position, so the parameters must keep the order of the struct's fields. The sixth
  // field stays unset in these tests.
  return {std::move(url), std::move(caFile), std::move(prefix), std::move(qos),
          std::move(credentialsFile), std::nullopt};
}

// Stands in for the environment lookup and finds nothing, so variables set on the machine that
// runs the tests can't change an outcome.
std::optional<std::string> noEnvironment(const char*) {
  return std::nullopt;
}

struct LiveOutputTest : test::MapFixture {
  // On-screen messages in order of arrival. They may come only once Qt's events have run, so tests
  // pump events before they read or clear it.
  QStringList shown;
  LiveOutputTest() {
    QObject::connect(&messages, &ScreenMessages::message,
                     [this](const QString& text) { shown << text; });
  }
  LiveOutput& output() { return feeds.output(); }
  // Leaves typed credentials unset; the password test fills them in on the returned request.
  static LiveOutputRequest request(MqttOptionText text) { return {std::move(text), std::nullopt}; }
  // Runs the loop and Qt's events until `done` holds.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    // `done` is tested before the deadline, so a condition that already holds succeeds whatever
    // the timeout. A condition that never holds turns this into a plain wait that returns false.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.runFor(20ms);
      QCoreApplication::processEvents();
    }
    return true;
  }
  // The device has to be known to the backend before the service is asked to connect to it. The
  // last part of its path becomes a topic level: "/dev/ttyUSB0" publishes under "velk/ttyUSB0/".
  void connectReceiver(const std::string& name) {
    backend.add(name);
    service.connect(name);
  }
};

// A refused configure() must change neither the phase nor the stored request. Good settings are
// therefore put in force first, and each bad case is checked against them.
TEST_F(LiveOutputTest, BadSettingsAreOneMessageAndLeaveWhatRunsAsItWas) {
  ASSERT_FALSE(output().configure(request(mqtt("mqtt://127.0.0.1:1")), noEnvironment));
  ASSERT_EQ(output().phase(), LiveOutput::Phase::WaitingForReceiver);
  // Delivers whatever the accepted settings gave rise to, so that it isn't counted with the first
  // bad case.
  QCoreApplication::processEvents();
  struct Case {
    MqttOptionText text;
    const char* says;
  };
  // Each row spoils one setting. The prefix row gives no URL: a prefix alone is an error, while
  // nothing at all, as at the end of the test, is a valid way to switch off.
  const Case cases[] = {
      {mqtt("http://broker"), "unknown scheme 'http'"},
      {mqtt("mqtts://broker", "/nonexistent/ca.pem"), "cannot read the CA file"},
      {mqtt("mqtt://broker", {}, {}, "2"), "expected 0 or 1"},
      {mqtt("mqtt://broker", {}, "site/#"), "wildcard"},
      {mqtt({}, {}, "site"), "topic prefix needs a broker"},
      {mqtt("mqtt://broker", {}, {}, {}, "/nonexistent/credentials"), "credentials"},
  };
  for (const Case& c : cases) {
    shown.clear();
    const auto problem = output().configure(request(c.text), noEnvironment);
    ASSERT_TRUE(problem) << c.says;
    EXPECT_NE(problem->find(c.says), std::string::npos) << *problem;
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(problem->rfind("live output not changed: ", 0), 0u) << *problem;
    // In the settings dialog's words, never velk-cli's options.
    EXPECT_EQ(problem->find("--"), std::string::npos) << *problem;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 2000)) << c.says;
    // One more pass after the first message arrives, so that a second one would show up in the
    // comparison with a one-element list.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QStringList{QString::fromStdString(*problem)});
    EXPECT_EQ(diagnostics.lines().back(), *problem);
    // What was accepted before still stands.
    EXPECT_EQ(output().phase(), LiveOutput::Phase::WaitingForReceiver);
    EXPECT_EQ(output().request().text.url, std::optional<std::string>("mqtt://127.0.0.1:1"));
  }
  // No URL turns the output off.
  EXPECT_FALSE(output().configure(request(mqtt()), noEnvironment));
  EXPECT_EQ(output().phase(), LiveOutput::Phase::Off);
}

// An option that opens the message becomes the field's label, as "--mqtt-qos:" becomes "QoS:".
// Inside a sentence the field's name is put in quotes, and the words around it change so that it
// still reads well.
TEST(LiveOutputWords, NameTheSettingsDialogsFieldsNotTheOptions) {
  const std::pair<const char*, const char*> cases[] = {
      {"--mqtt: unknown scheme 'http' (use mqtt:// or mqtts://)",
       "broker: unknown scheme 'http' (use mqtt:// or mqtts://)"},
      {"--mqtt-prefix needs --mqtt URL", "topic prefix needs a broker"},
      {"--mqtt-qos: expected 0 or 1, got '2'", "QoS: expected 0 or 1, got '2'"},
      {"--mqtt-ca: cannot read the CA file /x", "CA file: cannot read the CA file /x"},
      {"--mqtt-credentials: /c: cannot open", "credentials file: /c: cannot open"},
      {"--mqtt: the URL must not hold a user or password: put them in a file given with "
       "--mqtt-credentials, or in VELK_MQTT_USER and VELK_MQTT_PASSWORD",
       "broker: the URL must not hold a user or password: put them in the \"credentials file\", "
       "or in VELK_MQTT_USER and VELK_MQTT_PASSWORD"},
      {"--mqtt: URL 'mqtt://b/x' has a path; give the topic prefix with --mqtt-prefix",
       "broker: URL 'mqtt://b/x' has a path; give the topic prefix in \"topic prefix\""},
  };
  for (const auto& [given, said] : cases) EXPECT_EQ(inSettingsWords(given), said) << given;
}

TEST_F(LiveOutputTest, AnUnreachableBrokerIsReportedOnceAndNeverStopsTheApplication) {
  MainWindow app{context};
  auto* bar = qobject_cast<OperatorStatusBar*>(app.statusBar());
  // The test samples the bar itself before each reading, so the text checked reflects the output's
  // state at that moment.
  bar->sample();
  EXPECT_TRUE(bar->liveOutput()->isHidden());
  // A loopback port nothing listens on: refused at once.
  output().configure(request(mqtt("mqtt://127.0.0.1:1")), noEnvironment);
  bar->sample();
  EXPECT_EQ(bar->liveOutput()->text(), "MQTT waits for a receiver");
  connectReceiver("/dev/ttyUSB0");
  // Publishing follows from the receiver, not from the broker: the phase is reached although the
  // connection is refused. It also comes before state() is dereferenced below.
  ASSERT_EQ(output().phase(), LiveOutput::Phase::Publishing);
  ASSERT_TRUE(waitUntil([&] { return !output().state()->lastError.empty(); }));
  // The condition never holds, so this just lets 1.5 s pass; its false result is expected and
  // ignored.
  waitUntil([] { return false; }, 1500ms);  // a few retries
  int cannotConnect = 0;
  for (const QString& line : shown) cannotConnect += line.contains("cannot connect") ? 1 : 0;
  // The retries fail in the same way, yet the operator is told once.
  EXPECT_EQ(cannotConnect, 1) << shown.join(" | ").toStdString();
  bar->sample();
  // On the bar its key figure; the whole, with why, in its tooltip and under "details".
  EXPECT_EQ(bar->liveOutput()->text(), "MQTT not connected");
  EXPECT_TRUE(bar->liveOutput()->toolTip().startsWith("MQTT not connected ("))
      << bar->liveOutput()->toolTip().toStdString();
  EXPECT_TRUE(bar->liveOutput()->toolTip().endsWith("0 dropped"));
  EXPECT_TRUE(bar->detailLines().contains(bar->liveOutput()->toolTip()));
  // The application goes on: a frame pass over what arrives runs as before.
  EXPECT_EQ(pipeline.runFramePass().framesCut, 0u);
}

TEST_F(LiveOutputTest, PublishesUnderTheReceiversNameOnceConnectedAndShowsItsFigures) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  test::TestSubscriber subscriber(broker.port(), "velk/#");
  // The subscription must stand before the output connects, or the first status could be missed.
  ASSERT_TRUE(subscriber.waitSubscribed());
  MainWindow app{context};
  auto* bar = qobject_cast<OperatorStatusBar*>(app.statusBar());

  ASSERT_FALSE(output().configure(request(mqtt(broker.url(), {}, {}, "1")), noEnvironment));
  connectReceiver("/dev/ttyUSB0");
  // state() is tested first, as it may be null before there is an output to report on.
  ASSERT_TRUE(waitUntil([&] { return output().state() && output().state()->connected; }));
  EXPECT_TRUE(subscriber.waitFor([](const auto& messages) {
    for (const auto& message : messages) {
      // "offline" does not contain "online", so only the status sent on connecting can match.
      if (message.topic == "velk/ttyUSB0/status" &&
          message.payload.find("online") != std::string::npos)
        return true;
    }
    return false;
  }));
  bar->sample();
  EXPECT_EQ(bar->liveOutput()->text(), "MQTT connected");
  EXPECT_TRUE(bar->liveOutput()->toolTip().startsWith("MQTT connected \u00B7 "))
      << bar->liveOutput()->toolTip().toStdString();

  // A disconnect keeps the output; a new output replaces it and says "offline" for the old.
  service.disconnectFromDevice();
  EXPECT_EQ(output().phase(), LiveOutput::Phase::Publishing);
  ASSERT_FALSE(output().configure(request(mqtt(broker.url(), {}, "hall")), noEnvironment));
  // The receiver was disconnected just before, so the new output has no name to publish under and
  // waits.
  EXPECT_EQ(output().phase(), LiveOutput::Phase::WaitingForReceiver);
  // Looks at the last message only: "offline" has to be the final word under the old prefix. The
  // new prefix, "hall", lies outside this subscription.
  EXPECT_TRUE(subscriber.waitFor([](const auto& messages) {
    return !messages.empty() && messages.back().topic == "velk/ttyUSB0/status" &&
           messages.back().payload.find("offline") != std::string::npos;
  }));
}

// The zones watched on the pipeline's side publish each crossing on the tag's zone topic, dated
// by the wall clock.
TEST_F(LiveOutputTest, ZoneCrossingsArePublishedOnTheTagsZoneTopic) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  test::TestSubscriber subscriber(broker.port(), "velk/#");
  ASSERT_TRUE(subscriber.waitSubscribed());
  ASSERT_FALSE(output().configure(request(mqtt(broker.url(), {}, {}, "1")), noEnvironment));
  connectReceiver("/dev/ttyUSB0");
  ASSERT_TRUE(waitUntil([&] { return output().state() && output().state()->connected; }));
  feeds.useZoneFile(
      ZoneSet{ZoneFrame::Survey, {Zone{"bay", {{0, 0}, {2000, 0}, {2000, 2000}}, false, {}}}});
  // Ten cycles 80 ms apart, all at (1500, 500). That is inside the triangle, where x is at most
  // 2000 and y at most x. The tag is never seen outside, so its first cycle must already count as
  // entering, hence "cycle":1 below.
  for (std::int64_t cycle = 1; cycle <= 10; ++cycle) {
    TrackCycleEvent event;
    event.timeMicros = cycle * 80'000;
    event.tagId = "B70001";
    event.cycleId = cycle;
    // Every period gets the same point, so the outcome doesn't depend on which of them the zones
    // are judged by.
    for (auto& period : event.periods) period = TrackPoint{1500, 500};
    host.zoneSink().onTrackCycle(event);
  }
  EXPECT_TRUE(subscriber.waitFor([](const auto& messages) {
    for (const auto& message : messages) {
      if (message.topic == "velk/ttyUSB0/tags/B70001/zone" &&
          message.payload.find(R"("zone":"bay")") != std::string::npos &&
          message.payload.find(R"("event":"enter")") != std::string::npos &&
          message.payload.find(R"("cycle":1)") != std::string::npos &&
          message.payload.find(R"("ts":")") != std::string::npos)
        return true;
    }
    return false;
  })) << (subscriber.messages().empty() ? std::string() : subscriber.messages().back().payload);
}

TEST_F(LiveOutputTest, APasswordIsNeverShownNorLogged) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  // With anonymous clients refused, the login fails and produces the error texts in which a
  // password might turn up.
  test::MosquittoBroker broker("allow_anonymous false\n");
  const std::string secret = "s3cret-Pa55";
  connectReceiver("/dev/ttyUSB0");
  LiveOutputRequest typed = request(mqtt(broker.url()));
  typed.typedCredentials = MqttCredentials{"operator", secret};
  ASSERT_FALSE(output().configure(typed, noEnvironment));
  ASSERT_TRUE(waitUntil([&] { return !output().state()->lastError.empty(); }));
  waitUntil([&] { return !shown.isEmpty(); }, 2s);
  // Without a message the loop below would pass without having checked anything.
  ASSERT_FALSE(shown.isEmpty());
  for (const QString& line : shown) EXPECT_FALSE(line.contains(QString::fromStdString(secret)));
  for (const std::string& line : diagnostics.lines())
    EXPECT_EQ(line.find(secret), std::string::npos) << line;

  // The dialog shows the user, never the password, and keeps it when the field is left empty.
  LiveOutputDialog dialog(output());
  EXPECT_EQ(dialog.user()->text(), "operator");
  EXPECT_TRUE(dialog.password()->text().isEmpty());
  EXPECT_EQ(dialog.password()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.request().typedCredentials->password, secret);
  dialog.user()->setText("someone");
  // The kept password belongs to the user it was typed for. Once the user changes, an empty field
  // means an empty password, so the old one doesn't go out under another name.
  EXPECT_EQ(dialog.request().typedCredentials->password, "");
}

TEST_F(LiveOutputTest, TheDialogShowsTheSettingsInForceAndKeepsABadOneOpen) {
  ASSERT_FALSE(
      output().configure(request(mqtt("mqtt://127.0.0.1:1", {}, "hall/a", "0")), noEnvironment));
  MainWindow app{context};
  auto* home = qobject_cast<HomePage*>(app.rootPage());
  ASSERT_NE(test::findNamed<QPushButton>(home, "output"), nullptr);
  // Returns while the dialog is still open, so the test can work its fields directly.
  LiveOutputDialog* dialog = home->editLiveOutput();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->url()->text(), "mqtt://127.0.0.1:1");
  EXPECT_EQ(dialog->prefix()->text(), "hall/a");
  EXPECT_EQ(dialog->qos()->currentData().toString(), "0");

  dialog->url()->setText("tcp://127.0.0.1");
  // A refused apply() gives its reason in the dialog itself and leaves the request in force
  // untouched. The same dialog is then corrected and applied again.
  EXPECT_FALSE(dialog->apply());
  EXPECT_TRUE(dialog->problem()->text().contains("unknown scheme"))
      << dialog->problem()->text().toStdString();
  EXPECT_FALSE(dialog->problem()->isHidden());
  EXPECT_EQ(output().request().text.url, std::optional<std::string>("mqtt://127.0.0.1:1"));

  dialog->url()->setText("mqtt://127.0.0.1:2");
  // Picks the entry by its stored value, so the wording of the list can change freely.
  dialog->qos()->setCurrentIndex(dialog->qos()->findData("1"));
  EXPECT_TRUE(dialog->apply());
  EXPECT_EQ(output().request().text.url, std::optional<std::string>("mqtt://127.0.0.1:2"));
  EXPECT_EQ(output().request().text.qos, std::optional<std::string>("1"));
  dialog->close();
}

}  // namespace
}  // namespace velk
