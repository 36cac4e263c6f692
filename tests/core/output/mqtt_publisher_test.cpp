/*
 * Drives the MQTT publisher against a local mosquitto broker, a listener that never answers, or a
 * port where nobody listens. Events handed to the publisher are queued and sent in the background;
 * a separate subscriber collects what the broker delivers, while state() and the reported lines
 * show the connection from the publisher's side. Since delivery is asynchronous, the tests wait on
 * a condition before comparing. Where live messages are compared, the subscription is in place
 * before the publisher exists, because messages that are not retained cannot be fetched later.
 */
#include "core/output/mqtt_publisher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <map>
#include <mutex>
#include <numbers>
#include <regex>
#include <set>
#include <thread>

#include "core/output/velk_version.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_subscriber.h"

namespace velk {
namespace {

using namespace std::chrono_literals;
using test::MosquittoBroker;
using test::ReceivedMessage;
using test::TestSubscriber;

// The operator's lines, collected from the publisher's thread.
class ReportedLines {
 public:
  // The callback captures this, so the collector must outlive the publisher that holds it. The
  // tests declare it before the publisher, which is therefore destroyed first.
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  // Returns a copy taken under the lock, so a test can walk through the lines while the
  // publisher's thread adds more.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // Mutable because lines() is const and still has to lock.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

MqttPublisherOptions optionsFor(int port, const std::string& prefix, ReportedLines& lines) {
  MqttPublisherOptions options;
  options.settings.host = "127.0.0.1";
  options.settings.port = port;
  options.settings.qos = 1;
  options.prefix = prefix;
  // Waits of 50 to 200 ms between attempts let several of them fall within the half-second pause
  // used in a test below.
  options.firstRetry = 50ms;
  options.longestRetry = 200ms;
  options.connectTimeout = 1000ms;
  options.report = lines.sink();
  return options;
}

// Derives the numbers from cycle and period, so that expected payloads can be worked out: cycle 7
// and period 2 give a time of 7 * 80000 + 2 * 5000 = 570000, an x of 70 and a y of -7.
RawPositionEvent rawPosition(const std::string& tag, std::int64_t cycle, int period = 0) {
  RawPositionEvent event;
  event.timeMicros = cycle * 80000 + period * 5000;
  event.tagId = tag;
  event.cycleId = cycle;
  event.periodId = period;
  event.x = cycle * 10;
  event.y = -cycle;
  event.anchorsUsed = {"A1", "A2", "A3"};
  return event;
}

// The integer after "key": in a payload.
std::int64_t integerField(const std::string& payload, const std::string& key) {
  // The quotes and the colon belong to the marker, so a key cannot match inside a longer one or in
  // a text value that merely contains the word.
  const std::string marker = "\"" + key + "\":";
  const auto at = payload.find(marker);
  // The cycles sent in these tests start at 0, so -1 cannot be mistaken for one of them.
  if (at == std::string::npos) return -1;
  // stoll stops at the first character that is not part of the number, so the rest of the payload
  // may follow.
  return std::stoll(payload.substr(at + marker.size()));
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so one that already holds succeeds whatever the
  // timeout. The steady clock keeps a change of the system time from shortening or stretching the
  // wait.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The dropped count is part of the text, so comparing with this also rejects a status that carries
// another count.
std::string onlineStatus(std::uint64_t dropped) {
  return std::string(R"({"state":"online","version":")") + velkVersion() + R"(","dropped":)" +
         std::to_string(dropped) + "}";
}

TEST(MqttPublisher, PublishesEachKindOnItsTopic) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  MosquittoBroker broker;
  TestSubscriber subscriber(broker.port(), "hall/#");
  // Raw and track messages are not retained; any sent before the subscription is in place would be
  // lost to this subscriber.
  ASSERT_TRUE(subscriber.waitSubscribed());
  ReportedLines lines;
  // Held by pointer so that the test can close the publisher midway, while the subscriber still
  // listens for the last status.
  auto publisher = std::make_unique<MqttPublisher>(optionsFor(broker.port(), "hall", lines));
  ASSERT_TRUE(subscriber.waitForCount("hall/status", 1));
  EXPECT_EQ(subscriber.on("hall/status")[0].payload, onlineStatus(0));
  EXPECT_TRUE(std::regex_match(velkVersion(), std::regex(R"(\d+\.\d+\.\d+)"))) << velkVersion();

  LayoutEvent layout;
  layout.timeMicros = 15000000;
  layout.anchors = {{"A1", 0, 0}, {"A2", 4000.6, 0}};
  publisher->onLayout(layout);
  publisher->onRawPosition(rawPosition("T/1", 7, 2));
  TrackCycleEvent track;
  track.timeMicros = 900;
  track.tagId = "T/1";
  track.cycleId = 6;
  track.periods[4] = TrackPoint{5, -6};
  publisher->onTrackCycle(track);
  DeviceRecordEvent device;
  device.timeMicros = 901;
  device.record.deviceId = "A2";
  device.record.hwId = kAnchorHwId;
  device.record.fwMajor = 1;
  device.record.sensorsData.vBat = 255;
  publisher->onDeviceRecord(device);
  EXPECT_TRUE(publisher->drain(10s));

  // Five messages: the online status and one for each of the four events.
  ASSERT_TRUE(subscriber.waitFor([](const auto& messages) { return messages.size() >= 5; }));
  // The tag T/1 appears as T_1 in the topics, because a slash would open another topic level,
  // while the payload keeps the id unchanged. The anchor at 4000.6 is written as 4000, since no
  // site frame is set.
  const std::map<std::string, std::string> expected = {
      {"hall/anchors",
       R"({"time":15000000,"frame":"survey","anchors":[{"id":"A1","x":0,"y":0,"name":null},)"
       R"({"id":"A2","x":4000,"y":0,"name":null}]})"},
      {"hall/tags/T_1/raw",
       R"({"time":570000,"tag":"T/1","cycle":7,"period":2,"frame":"survey","x":70,"y":-7,)"
       R"("anchors":["A1","A2","A3"],"positioning":"specified","ts":null,"name":null})"},
      {"hall/tags/T_1/track",
       R"({"time":900,"tag":"T/1","cycle":6,"frame":"survey","points":[{"period":4,"x":5,)"
       R"("y":-6}],"positioning":"specified","ts":null,"name":null})"},
      {"hall/devices/A2",
       R"({"time":901,"device":"A2","kind":"anchor","cycle":0,"hwId":71,"firmware":"1.0",)"
       R"("vBat":255,"batteryPercent":100,"seat":0,"uwbTxPower":0,"btPower":0,"ts":null,)"
       R"("name":null})"},
  };
  for (const auto& [topic, payload] : expected) {
    SCOPED_TRACE(topic);
    const auto received = subscriber.on(topic);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].payload, payload);
  }
  const MqttPublisherState state = publisher->state();
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.queued, 0u);
  EXPECT_EQ(state.dropped, 0u);
  // This is not the number of messages received: five arrived, the status among them, and the
  // count stands at 3.
  EXPECT_EQ(state.published, 3u);
  EXPECT_EQ(state.broker, broker.url() + "");
  EXPECT_EQ(state.prefix, "hall");

  // Status, anchors and device records are retained: a subscriber that comes later sees them.
  TestSubscriber late(broker.port(), "hall/#");
  ASSERT_TRUE(late.waitFor([](const auto& messages) { return messages.size() >= 3; }));
  std::set<std::string> retained;
  for (const ReceivedMessage& message : late.messages()) {
    EXPECT_TRUE(message.retained) << message.topic;
    retained.insert(message.topic);
  }
  // Comparing the whole set also requires that no raw or track topic is in it: old positions are
  // not handed to a newcomer.
  EXPECT_EQ(retained, (std::set<std::string>{"hall/status", "hall/anchors", "hall/devices/A2"}));

  // Closing says "offline"; a publisher that vanishes leaves the same word as its last will.
  publisher.reset();
  ASSERT_TRUE(subscriber.waitForCount("hall/status", 2));
  EXPECT_EQ(subscriber.on("hall/status")[1].payload,
            std::string(R"({"state":"offline","version":")") + velkVersion() + R"(","dropped":0})");
  EXPECT_EQ(lines.lines().at(0),
            "live output: connected to " + broker.url() + ", topics under hall");
}

class MqttPublisherQos : public ::testing::TestWithParam<int> {};

TEST_P(MqttPublisherQos, EveryMessageArrivesOnceInOrderPerTag) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  MosquittoBroker broker;
  TestSubscriber subscriber(broker.port(), "order/tags/#");
  ASSERT_TRUE(subscriber.waitSubscribed());
  ReportedLines lines;
  MqttPublisherOptions options = optionsFor(broker.port(), "order", lines);
  options.settings.qos = GetParam();
  MqttPublisher publisher(options);
  const std::vector<std::string> tags = {"T1", "T2", "T3"};
  constexpr int kCycles = 1000;
  // The tags take turns within each cycle, so the messages of one tag are mixed with those of the
  // others on the way.
  for (int cycle = 0; cycle < kCycles; ++cycle)
    for (const std::string& tag : tags) publisher.onRawPosition(rawPosition(tag, cycle));
  ASSERT_TRUE(publisher.drain(20s));
  // drain() speaks for the publisher's side only; the subscriber may still be receiving, hence a
  // second wait for all 3 * 1000 messages.
  ASSERT_TRUE(subscriber.waitFor(
      [&](const auto& messages) { return messages.size() >= tags.size() * kCycles; }, 20s));
  for (const std::string& tag : tags) {
    SCOPED_TRACE(tag);
    const auto received = subscriber.on("order/tags/" + tag + "/raw");
    // An exact count, so a repeat fails the test as well as a loss. QoS 1 allows repeats in
    // general, but here the connection is not interrupted.
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kCycles));
    for (int cycle = 0; cycle < kCycles; ++cycle)
      ASSERT_EQ(integerField(received[cycle].payload, "cycle"), cycle);
  }
  // The burst is sent without pausing, so the default queue must hold whatever has not gone out
  // yet.
  EXPECT_EQ(publisher.state().dropped, 0u);
  EXPECT_EQ(publisher.state().published, tags.size() * kCycles);
}

INSTANTIATE_TEST_SUITE_P(AtQos, MqttPublisherQos, ::testing::Values(0, 1));

TEST(MqttPublisher, RepublishesTheAnchorsInANewSiteFrame) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  MosquittoBroker broker;
  TestSubscriber subscriber(broker.port(), "frame/#");
  ASSERT_TRUE(subscriber.waitSubscribed());
  ReportedLines lines;
  MqttPublisher publisher(optionsFor(broker.port(), "frame", lines));
  LayoutEvent layout;
  layout.anchors = {{"A1", 0, 0}, {"A2", 1000, 0}};
  publisher.onLayout(layout);
  // The first body must be seen before the frame changes; otherwise its content would depend on
  // timing.
  ASSERT_TRUE(subscriber.waitForCount("frame/anchors", 1));
  // The quarter turn takes (x, y) to (-y, x), then the move is added. Anchor A2 goes from (1000,
  // 0) to (0, 1000) and on to (100, 1200); the raw position (1000, -100) goes to (100, 1000) and
  // on to (200, 1200).
  publisher.setSiteFrame(SiteFrame{false, std::numbers::pi / 2, 100, 200});
  publisher.onRawPosition(rawPosition("T1", 100));  // (1000, -100) in the survey's frame
  ASSERT_TRUE(subscriber.waitForCount("frame/anchors", 2));
  // Removing the frame must send the anchors once more, since the retained message still holds
  // site coordinates. The third body is then equal to the first.
  publisher.setSiteFrame(std::nullopt);
  publisher.onRawPosition(rawPosition("T1", 101));
  ASSERT_TRUE(subscriber.waitForCount("frame/anchors", 3));
  ASSERT_TRUE(subscriber.waitForCount("frame/tags/T1/raw", 2));

  const auto anchors = subscriber.on("frame/anchors");
  EXPECT_EQ(anchors[0].payload,
            R"({"time":0,"frame":"survey","anchors":[{"id":"A1","x":0,"y":0,"name":null},)"
            R"({"id":"A2","x":1000,"y":0,"name":null}]})");
  EXPECT_EQ(anchors[1].payload,
            R"({"time":0,"frame":"site","anchors":[{"id":"A1","x":100,"y":200,"name":null},)"
            R"({"id":"A2","x":100,"y":1200,"name":null}]})");
  EXPECT_EQ(anchors[2].payload, anchors[0].payload);
  const auto raws = subscriber.on("frame/tags/T1/raw");
  EXPECT_NE(raws[0].payload.find(R"("frame":"site","x":200,"y":1200)"), std::string::npos)
      << raws[0].payload;
  EXPECT_NE(raws[1].payload.find(R"("frame":"survey","x":1010,"y":-101)"), std::string::npos)
      << raws[1].payload;
}

// "Survey again" forgets the layout: the retained anchors say so at once, so that a subscriber
// that comes later never draws the old layout, until the new survey locates one.
TEST(MqttPublisher, AClearedLayoutReplacesTheRetainedAnchorsUntilTheNextOne) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  MosquittoBroker broker;
  TestSubscriber subscriber(broker.port(), "again/anchors");
  ASSERT_TRUE(subscriber.waitSubscribed());
  ReportedLines lines;
  MqttPublisher publisher(optionsFor(broker.port(), "again", lines));
  LayoutEvent layout;
  layout.timeMicros = 15000000;
  layout.anchors = {{"A1", 0, 0}, {"A2", 1000, 0}};
  publisher.onLayout(layout);
  ASSERT_TRUE(subscriber.waitForCount("again/anchors", 1));
  publisher.onLayoutCleared(LayoutClearedEvent{24000000});
  // A site frame set meanwhile has no layout to move.
  publisher.setSiteFrame(SiteFrame{false, 0, 100, 200});
  ASSERT_TRUE(publisher.drain(10s));
  // The cleared body keeps an empty anchors array and has no frame member, as there are no
  // coordinates for a frame to apply to.
  const std::string cleared = R"({"time":24000000,"cleared":true,"anchors":[]})";
  ASSERT_TRUE(subscriber.waitForCount("again/anchors", 2));
  EXPECT_EQ(subscriber.on("again/anchors")[1].payload, cleared);

  // A new subscription receives what the broker has retained, which by now must be the cleared
  // body and not the first layout.
  TestSubscriber late(broker.port(), "again/anchors");
  ASSERT_TRUE(late.waitForCount("again/anchors", 1));
  EXPECT_TRUE(late.messages()[0].retained);
  EXPECT_EQ(late.messages()[0].payload, cleared);

  layout.timeMicros = 39000000;
  publisher.onLayout(layout);
  ASSERT_TRUE(subscriber.waitForCount("again/anchors", 3));
  // The frame set while there was no layout still applies to the next one: (1000, 0) moved by
  // (100, 200) gives (1100, 200).
  EXPECT_EQ(subscriber.on("again/anchors")[2].payload,
            R"({"time":39000000,"frame":"site","anchors":[{"id":"A1","x":100,"y":200,"name":null},)"
            R"({"id":"A2","x":1100,"y":200,"name":null}]})");
  // Two layouts and one clearing make three. A message caused by the frame change in between would
  // have made it four.
  EXPECT_EQ(subscriber.on("again/anchors").size(), 3u);
}

// The broker stops in the middle of a stream and comes back. At QoS 1 every message the
// publisher accepted arrives (a message in flight at the stop may arrive twice), in order per tag;
// what did not fit the queue meanwhile is counted, never sent, and the count is published.
TEST(MqttPublisher, BrokerRestartLosesNothingWithinTheQueueAndCountsTheRest) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  MosquittoBroker broker;
  // A persistent session: the broker keeps the subscriber's messages over the restart.
  TestSubscriber subscriber(broker.port(), "restart/#", "velk-test-restart", true);
  ASSERT_TRUE(subscriber.waitSubscribed());
  ReportedLines lines;
  MqttPublisherOptions options = optionsFor(broker.port(), "restart", lines);
  // The first batch of 200 messages fits, while the 500 sent during the outage cannot.
  options.queueCapacity = 300;
  MqttPublisher publisher(options);
  ASSERT_TRUE(waitUntil([&] { return publisher.state().connected; }));

  const std::vector<std::string> tags = {"T1", "T2"};
  std::map<std::string, std::vector<std::int64_t>> accepted;
  std::set<std::pair<std::string, std::int64_t>> droppedMessages;
  std::int64_t cycle = 0;
  // Sorts each message into accepted or dropped by comparing the counter before and after the
  // call. This holds because no other thread publishes, the drop is counted before the call
  // returns, and a full queue refuses the new message instead of pushing out an older one.
  const auto send = [&](int cycles) {
    for (int i = 0; i < cycles; ++i, ++cycle) {
      for (const std::string& tag : tags) {
        const std::uint64_t before = publisher.state().dropped;
        publisher.onRawPosition(rawPosition(tag, cycle));
        if (publisher.state().dropped == before) {
          accepted[tag].push_back(cycle);
        } else {
          droppedMessages.insert({tag, cycle});
        }
      }
    }
  };

  send(100);  // some of these are still in flight when the broker stops
  broker.stop();
  // Waits until the publisher itself has noticed the loss, so that the whole next batch falls into
  // the outage.
  ASSERT_TRUE(waitUntil([&] { return !publisher.state().connected; }));
  send(250);  // 500 more while it is away: the queue holds 300 at most
  const MqttPublisherState away = publisher.state();
  EXPECT_EQ(away.queued, 300u);
  EXPECT_EQ(away.dropped, droppedMessages.size());
  // At most 300 of the 500 find room, so at least 200 are dropped. The number is higher when
  // messages of the first batch are still waiting in the queue, hence no exact value.
  EXPECT_GE(away.dropped, 200u);
  EXPECT_FALSE(away.lastError.empty());

  broker.start();
  ASSERT_TRUE(broker.running()) << broker.log();
  // Works off the backlog first, which leaves room in the queue for the 20 messages that follow.
  ASSERT_TRUE(publisher.drain(20s));
  send(10);  // and the stream goes on

  ASSERT_TRUE(publisher.drain(20s));
  for (const std::string& tag : tags) {
    SCOPED_TRACE(tag);
    const std::string topic = "restart/tags/" + tag + "/raw";
    const std::vector<std::int64_t>& sent = accepted[tag];
    // In order: each message is either the next accepted one or a repeat of an earlier one.
    ASSERT_TRUE(subscriber.waitFor(
        [&](const auto& messages) {
          // Distinct cycles are counted, because repeats would otherwise fill the number up before
          // every accepted message had arrived.
          std::set<std::int64_t> seen;
          for (const auto& m : messages)
            if (m.topic == topic) seen.insert(integerField(m.payload, "cycle"));
          return seen.size() >= sent.size();
        },
        20s))
        << "received " << subscriber.on(topic).size() << " of " << sent.size() << "\n"
        << broker.log();
    // Index of the first accepted cycle not seen yet. With 0, 1, 2 accepted, the arrivals 0, 1, 1,
    // 2 pass, as the second 1 is found before this index. The arrivals 0, 2, 1 fail at the 2,
    // which is neither next nor earlier.
    std::size_t next = 0;
    for (const ReceivedMessage& message : subscriber.on(topic)) {
      const std::int64_t received = integerField(message.payload, "cycle");
      EXPECT_FALSE(droppedMessages.count({tag, received})) << "a dropped message arrived";
      // The bound matters for a repeat that comes after the last accepted cycle, when there is no
      // next element to read.
      if (next < sent.size() && received == sent[next]) {
        ++next;
      } else {
        EXPECT_TRUE(std::find(sent.begin(), sent.begin() + next, received) != sent.begin() + next)
            << "cycle " << received << " arrived out of order";
      }
    }
    // Reaching the end means that each accepted cycle arrived at least once, in the order in which
    // it was sent.
    EXPECT_EQ(next, sent.size());
  }
  // The status after the reconnect carries the count.
  ASSERT_TRUE(subscriber.waitFor([&](const auto& messages) {
    // The full text is compared, so a status from before the outage, with a smaller count, does
    // not end the wait.
    for (const auto& m : messages)
      if (m.topic == "restart/status" && m.payload == onlineStatus(droppedMessages.size()))
        return true;
    return false;
  }));
  bool reportedLoss = false;
  for (const std::string& line : lines.lines())
    reportedLoss |= line.rfind("live output: lost the connection to " + broker.url(), 0) == 0;
  EXPECT_TRUE(reportedLoss);
}

// A server that takes connections and never answers: the broker that hangs.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes the kernel pick a free one when
    // binding.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 16);  // the kernel completes the handshakes; nothing ever reads or writes
    socklen_t length = sizeof address;
    // Reads back the port the kernel chose. It is stored in network byte order, so ntohs has to
    // convert it before use.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(MqttPublisher, ABrokerThatNeverAnswersNeverBlocksTheCaller) {
  SilentServer server;
  ReportedLines lines;
  MqttPublisherOptions options = optionsFor(server.port(), "stall", lines);
  options.queueCapacity = 100;
  // The TCP connection succeeds here, so the attempt hangs while waiting for the broker's MQTT
  // answer. This limit ends that wait and appears as 0.2 s in the messages below.
  options.connectTimeout = 200ms;
  auto publisher = std::make_unique<MqttPublisher>(options);
  constexpr int kEvents = 100000;
  // The calls run on their own thread so that a blocking call fails the test instead of hanging
  // it; the bound is about blocking, not speed.
  auto calls = std::async(std::launch::async, [&] {
    for (int i = 0; i < kEvents; ++i) publisher->onRawPosition(rawPosition("T1", i));
  });
  // Once the future is ready every call has returned, so the counts read next are final.
  ASSERT_EQ(calls.wait_for(60s), std::future_status::ready) << "onRawPosition blocked";
  MqttPublisherState state = publisher->state();
  EXPECT_FALSE(state.connected);
  EXPECT_EQ(state.queued, 100u);
  // No connection ever comes about, so nothing leaves the queue: 100 messages fill it and the
  // other 99900 are counted as dropped.
  EXPECT_EQ(state.dropped, static_cast<std::uint64_t>(kEvents - 100));
  // The calls may be done before the 0.2 s have passed, so the error has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return !publisher->state().lastError.empty(); }));
  EXPECT_EQ(publisher->state().lastError, "no answer from the broker within 0.2 s");
  // The queue is still full when the time is up, and drain() says so by returning false.
  EXPECT_FALSE(publisher->drain(50ms));
  // Closing must not wait for the backlog to be delivered, as no broker will ever take it. The
  // call runs on its own thread so that its duration can be limited.
  auto closing = std::async(std::launch::async, [&] { publisher.reset(); });
  ASSERT_EQ(closing.wait_for(30s), std::future_status::ready) << "closing blocked";
  const auto reported = lines.lines();
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported[0],
            "live output: cannot connect to mqtt://127.0.0.1:" + std::to_string(server.port()) +
                ": no answer from the broker within 0.2 s; trying again");
}

TEST(MqttPublisher, ConnectsWhenTheBrokerAppearsAndReportsTheWaitOnce) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  // Nobody listens on this port, so an attempt is refused at once instead of running into the
  // connect timeout as with the silent server.
  const int port = MosquittoBroker::freeLoopbackPort();
  ReportedLines lines;
  MqttPublisher publisher(optionsFor(port, "late", lines));
  publisher.onRawPosition(rawPosition("T1", 1));
  ASSERT_TRUE(waitUntil([&] { return !publisher.state().lastError.empty(); }));
  EXPECT_FALSE(publisher.state().connected);
  EXPECT_FALSE(publisher.drain(100ms));
  std::this_thread::sleep_for(500ms);  // several attempts fail meanwhile
  const auto failures = lines.lines();
  ASSERT_EQ(failures.size(), 1u) << "a repeated failure is reported once";
  EXPECT_EQ(failures[0], "live output: cannot connect to mqtt://127.0.0.1:" + std::to_string(port) +
                             ": Connection refused; trying again");
  EXPECT_EQ(publisher.state().lastError, "Connection refused");
  // The event handed over before any connection existed is kept for later and not counted as
  // dropped.
  EXPECT_EQ(publisher.state().queued, 1u);
}

TEST(MqttPublisher, RefusedCredentialsAreReportedWithoutThePassword) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  MosquittoBroker broker("allow_anonymous false\n");
  ReportedLines lines;
  MqttPublisherOptions options = optionsFor(broker.port(), "secret", lines);
  const std::string password = "pw-Do-Not-Show-42";
  // The broker admits no anonymous clients and is given no accounts here, so this login must be
  // turned down.
  options.settings.credentials = MqttCredentials{"velk", password};
  MqttPublisher publisher(options);
  ASSERT_TRUE(waitUntil([&] { return !publisher.state().lastError.empty(); }));
  const MqttPublisherState state = publisher.state();
  EXPECT_FALSE(state.connected);
  // The search text stops before the letter in which the British and American spellings of the
  // word differ.
  EXPECT_NE(state.lastError.find("not authori"), std::string::npos) << state.lastError;
  EXPECT_EQ(state.lastError.find(password), std::string::npos);
  // The reported lines and, below, the broker's own log are searched as well as the error text,
  // because the password could surface in any of the three.
  for (const std::string& line : lines.lines()) EXPECT_EQ(line.find(password), std::string::npos);
  EXPECT_EQ(broker.log().find(password), std::string::npos);
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

TEST(MqttPublisher, MadeFromSettingsUsesTheirPrefixOrTheCaptureName) {
  MqttSettings settings;
  settings.host = "127.0.0.1";
  // No broker is needed: prefix and broker address are read from the state right after
  // construction, whether or not a connection comes about.
  settings.port = MosquittoBroker::freeLoopbackPort();
  // With neither prefix nor station set, the name comes from the source path without its directory
  // and extension: captures/hall-2.cap gives hall-2, placed under velk/.
  EXPECT_EQ(makeMqttPublisher(settings, "captures/hall-2.cap")->state().prefix, "velk/hall-2");
  EXPECT_EQ(makeMqttPublisher(settings, "/dev/ttyUSB0")->state().prefix, "velk/ttyUSB0");
  // A named station's topics are its own, unless a prefix is given.
  settings.station = "hall 2/north";
  // The blank and the slash become underscores, so the station remains a single topic level: hall
  // 2/north gives hall_2_north.
  EXPECT_EQ(makeMqttPublisher(settings, "/dev/ttyUSB0")->state().prefix, "velk/hall_2_north");
  settings.prefix = "plant/hall";
  // The station is still set at this point, so the result shows that a given prefix wins over both
  // the station and the source name.
  const auto publisher = makeMqttPublisher(settings, "ignored");
  EXPECT_EQ(publisher->state().prefix, "plant/hall");
  EXPECT_EQ(publisher->state().broker, "mqtt://127.0.0.1:" + std::to_string(settings.port));
}

// Every message of a named station says so, the status and its last will included, as the last
// member of its body; the rest of the body is what an unnamed station sends.
TEST(MqttPublisher, ANamedStationPutsItsNameInEveryPayload) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  MosquittoBroker broker;
  TestSubscriber subscriber(broker.port(), "site/#");
  ASSERT_TRUE(subscriber.waitSubscribed());
  ReportedLines lines;
  MqttPublisherOptions options = optionsFor(broker.port(), "site/hall-a", lines);
  // The quotes in the name make the expected ending depend on escaping. The prefix is set
  // separately, so the name affects the bodies and not the topics.
  options.settings.station = "hall \"A\"";
  auto publisher = std::make_unique<MqttPublisher>(options);
  LayoutEvent layout;
  layout.timeMicros = 15000000;
  layout.anchors = {{"A1", 0, 0}, {"A2", 4000, 0}};
  publisher->onLayout(layout);
  publisher->onRawPosition(rawPosition("T1", 7, 2));
  ZoneCrossingEvent crossing;
  crossing.tagId = "T1";
  crossing.zone = "bay";
  crossing.event = "enter";
  publisher->onZoneCrossing(crossing);
  EXPECT_TRUE(publisher->drain(10s));
  publisher.reset();
  // Closing the publisher has added the offline status, so both statuses are among the messages
  // examined below.
  ASSERT_TRUE(subscriber.waitForCount("site/hall-a/status", 2));

  const std::string stamp = R"(,"station":"hall \"A\""})";
  std::set<std::string> topics;
  for (const ReceivedMessage& message : subscriber.messages()) {
    topics.insert(message.topic);
    // Must stop the test on failure: for a shorter payload the unsigned subtraction below would
    // wrap around, and substr would throw for a start beyond the end.
    ASSERT_GE(message.payload.size(), stamp.size()) << message.topic;
    EXPECT_EQ(message.payload.substr(message.payload.size() - stamp.size()), stamp)
        << message.topic << ": " << message.payload;
  }
  // The set merges the two status messages into one entry, leaving one topic for each kind of
  // message sent.
  EXPECT_EQ(topics, (std::set<std::string>{"site/hall-a/status", "site/hall-a/anchors",
                                           "site/hall-a/tags/T1/raw", "site/hall-a/tags/T1/zone"}));
  EXPECT_EQ(subscriber.on("site/hall-a/tags/T1/raw")[0].payload,
            R"({"time":570000,"tag":"T1","cycle":7,"period":2,"frame":"survey","x":70,"y":-7,)"
            R"("anchors":["A1","A2","A3"],"positioning":"specified","ts":null,"name":null,)"
            R"("station":"hall \"A\""})");
}

TEST(MqttPublisher, TlsToAPlainListenerFailsAndKeepsTrying) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  MosquittoBroker broker;
  ReportedLines lines;
  MqttPublisherOptions options = optionsFor(broker.port(), "tls", lines);
  // The broker's listener speaks plain MQTT, so the TLS handshake cannot complete and the
  // publisher never gets connected.
  options.settings.tls = true;
  MqttPublisher publisher(options);
  publisher.onRawPosition(rawPosition("T1", 1));
  ASSERT_TRUE(waitUntil([&] { return !publisher.state().lastError.empty(); }));
  EXPECT_FALSE(publisher.state().connected);
  // A failed attempt does not use up the event; it stays queued for the next one.
  EXPECT_EQ(publisher.state().queued, 1u);
  ASSERT_FALSE(lines.lines().empty());
  // The mqtts scheme in the address shows that TLS was in use. The port and the reason that follow
  // are not compared.
  EXPECT_EQ(lines.lines()[0].rfind("live output: cannot connect to mqtts://127.0.0.1:", 0), 0u)
      << lines.lines()[0];
}

}  // namespace
}  // namespace velk
