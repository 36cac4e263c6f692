#include "core/output/mqtt_publisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <variant>
#include <vector>

#include "core/json/json_writer.h"
#include "core/output/live_payloads.h"
#include "core/output/live_topics.h"
#include "core/output/mqtt_connection.h"
#include "core/output/mqtt_outbox.h"
#include "core/output/mqtt_reconnect.h"
#include "core/output/mqtt_send_window.h"
#include "core/output/velk_version.h"
#include "core/runtime/thread_name.h"

namespace velk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSendWindow = MqttSendWindow::kSize;
// While messages flow, the publisher's thread wakes this often and sends what came meanwhile as
// one batch: the callers never wake it for a message, and the batch leaves in a few TCP
// segments. A tenth of a cycle (80 ms), so a subscriber sees each cycle's positions in time.
constexpr auto kBatchInterval = std::chrono::milliseconds(8);
// After this long without messages the thread sleeps until a caller hands one over.
constexpr auto kQuietAfter = std::chrono::seconds(1);
// A caller wakes a batching thread early only when this many messages wait (or half the queue,
// when that is less): a burst is sent before it can fill the queue.
constexpr std::size_t kEarlyWakeBacklog = 512;
// How long a closing publisher waits for the broker to take its "offline".
constexpr auto kGoodbyeWait = std::chrono::milliseconds(1000);
// The dropped count is published again at most this often while connected.
constexpr auto kStatusInterval = std::chrono::seconds(1);

std::string secondsText(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000.0);
  return text;
}

std::string randomClientId() {
  std::random_device device;
  char text[32];
  std::snprintf(text, sizeof text, "velk-%08x", static_cast<unsigned>(device()));
  return text;
}

void initialiseLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

// The publisher's thread: its poll loop connects (MqttConnection, again with MqttReconnect's
// back-off), takes batches from the callers' queue (MqttOutbox), hands them to the connection and
// follows their acknowledgements (MqttSendWindow).
class MqttPublisher::Worker {
 public:
  explicit Worker(MqttPublisherOptions options)
      : options_(std::move(options)),
        topics_(options_.prefix),
        broker_(options_.settings.brokerText()),
        outbox_(options_.queueCapacity,
                std::clamp<std::size_t>(options_.queueCapacity / 2, 1, kEarlyWakeBacklog)),
        reconnect_(options_.firstRetry, options_.longestRetry),
        connection_(options_, topics_, [this](int mid) { window_.acknowledged(mid); }) {
    if (options_.version.empty()) options_.version = velkVersion();
    if (options_.clientId.empty()) options_.clientId = randomClientId();
    initialiseLibraryOnce();
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] {
      nameThisThread("live output");
      run();
    });
  }

  ~Worker() {
    outbox_.stop();
    wake();
    thread_.join();
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  // ---- the caller's side: copies and returns ----

  void enqueue(LiveEvent event) {
    if (outbox_.enqueue(std::move(event))) wake();
  }
  void setLayout(const LayoutEvent& event) {
    if (outbox_.setLayout(event)) wake();
  }
  void clearLayout(const LayoutClearedEvent& event) {
    if (outbox_.clearLayout(event)) wake();
  }
  void setSiteFrame(std::optional<SiteFrame> frame) {
    if (outbox_.setSiteFrame(frame)) wake();
  }
  void setWallClockOrigin(std::optional<std::int64_t> originMicros) {
    outbox_.setWallClockOrigin(originMicros);
  }
  void setDeviceNames(DeviceNameMap names) {
    if (outbox_.setDeviceNames(std::move(names))) wake();
  }

  MqttPublisherState state() const {
    MqttPublisherState state;
    state.broker = broker_;
    state.prefix = topics_.prefix();
    outbox_.fill(state);
    return state;
  }

  double threadCpuSeconds() {
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &used) != 0)
      return 0.0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
  }

  bool drain(std::chrono::milliseconds timeout) { return outbox_.drain(timeout); }

 private:
  enum class Phase { Idle, Connecting, Connected };

  // ---- the publisher's thread ----

  void run() {
    while (!outbox_.stopping()) {
      const auto now = Clock::now();
      if (phase_ == Phase::Idle && now >= nextAttempt_) startConnect();
      if (phase_ == Phase::Connecting && now >= connectDeadline_)
        fail("no answer from the broker within " + secondsText(options_.connectTimeout));
      if (phase_ == Phase::Connected) feed();
      settle();
      waitAndServe();
      settle();
    }
    sayGoodbye();
    connection_.drop();
  }

  void startConnect() {
    if (const std::optional<std::string> error =
            connection_.start(static_cast<int>(kSendWindow + 8))) {
      fail(*error);
      return;
    }
    phase_ = Phase::Connecting;
    connectDeadline_ = Clock::now() + options_.connectTimeout;
  }

  void onConnected() {
    phase_ = Phase::Connected;
    const std::uint64_t dropped = outbox_.connected();
    std::string line =
        "live output: connected to " + broker_ + ", topics under " + topics_.prefix();
    if (dropped > 0) line += " (" + std::to_string(dropped) + " messages dropped so far)";
    report(line);
    reconnect_.connected();
    publishStatus(dropped);
  }

  // Publishes the retained status; false when the connection failed.
  bool publishStatus(std::uint64_t dropped) {
    const std::string payload = statusPayload(true, options_.version, dropped);
    statusDropped_ = dropped;
    statusTime_ = Clock::now();
    return publish(topics_.status(), payload, /*retain=*/true).has_value();
  }

  struct Handed {
    int mid = 0;
    bool done = false;  // written or acknowledged before the library returned
  };

  // Hands one message to the client library; nothing when the connection failed. At QoS 0 the
  // library may write the message, and report it done, before it returns its id.
  std::optional<Handed> publish(const std::string& topic, std::string_view payload, bool retain) {
    if (!options_.settings.station.empty()) {
      stamped_ = withStation(payload, options_.settings.station);
      payload = stamped_;
    }
    window_.beginHandOver();
    const MqttConnection::Publish published = connection_.publish(topic, payload, retain);
    const bool done = window_.endHandOver(published.handedOver, published.mid);
    if (published.handedOver) return Handed{published.mid, done};
    fail(published.error);
    return std::nullopt;
  }

  // Hands queued messages to the client library, the anchors first when they changed: all that
  // waits and fits the window, as one batch.
  void feed() {
    std::uint64_t dropped = 0;
    const std::optional<std::string> anchorsPayload = outbox_.takeAnchors(dropped);
    if (anchorsPayload) {
      const auto handed = publish(topics_.anchors(), *anchorsPayload, /*retain=*/true);
      if (!handed) return;
      if (handed->done) {
        window_.anchorsDone();
      } else {
        window_.anchorsSentAs(handed->mid);
      }
    }
    if (dropped != statusDropped_ && Clock::now() - statusTime_ >= kStatusInterval) {
      if (!publishStatus(dropped)) return;
    }
    if (!window_.open()) return;
    outbox_.takeBatch(taken_, window_.size(), kSendWindow);
    if (taken_.empty()) return;
    lastMessage_ = Clock::now();
    // The batch's messages leave in as few segments as the socket takes, not one each.
    const bool corked = taken_.size() > 1 && connection_.cork(true);
    while (!taken_.empty()) {
      format(taken_.front());
      window_.holdSent(std::move(taken_.front()));
      taken_.pop_front();
      const auto handed =
          publish(topic_, plainBody_ ? std::string_view(plain_) : json_.text(), retain_);
      if (!handed) return;  // the connection is gone, and the cork with it
      if (handed->done) {
        window_.lastDone();
      } else {
        window_.lastSentAs(handed->mid);
      }
    }
    if (corked) connection_.cork(false);
  }

  // Writes the message's topic and payload into the reused buffers.
  void format(const Outgoing& outgoing) {
    json_.clear();
    plainBody_ = false;
    const PayloadContext context{outgoing.wallOrigin, outgoing.names.get()};
    std::visit(
        [&](const auto& event) {
          using Event = std::decay_t<decltype(event)>;
          if constexpr (std::is_same_v<Event, RawPositionEvent>) {
            topics_.rawInto(topic_, event.tagId);
            writeRawPositionPayload(json_, event, outgoing.frame, context);
            retain_ = false;
          } else if constexpr (std::is_same_v<Event, TrackCycleEvent>) {
            topics_.trackInto(topic_, event.tagId);
            writeTrackCyclePayload(json_, event, outgoing.frame, context);
            retain_ = false;
          } else if constexpr (std::is_same_v<Event, ZoneCrossingEvent>) {
            topic_ = topics_.zone(event.tagId);
            writeZoneCrossingPayload(json_, event);
            retain_ = false;
          } else if constexpr (std::is_same_v<Event, AlertsMessage>) {
            // Retained while any holds; an empty body takes the retained message away.
            topic_ = topics_.alerts();
            plain_ = event.payload;
            plainBody_ = true;
            retain_ = true;
          } else {
            // Retained: a dashboard that starts later still sees every device's latest record.
            topics_.deviceInto(topic_, event.record.deviceId);
            writeDeviceRecordPayload(json_, event, context);
            retain_ = true;
          }
        },
        outgoing.event);
  }

  // Tells the callers (state, drain) what was acknowledged since the last time, under one lock.
  void settle() {
    if (!window_.anySettled()) return;
    bool anchors = false;
    const std::size_t messages = window_.takeSettled(anchors);
    outbox_.settled(messages, anchors);
  }

  // Drops the connection, puts what was not acknowledged back at the queue's front in the order
  // it was sent, and schedules the next attempt.
  void fail(const std::string& error) {
    const bool wasConnected = phase_ == Phase::Connected;
    connection_.drop();
    bool anchors = false;
    const std::size_t settled = window_.takeSettled(anchors);
    std::deque<Outgoing> unsent;
    unsent.swap(taken_);
    window_.takeUnacknowledged(unsent);
    outbox_.failed(settled, anchors, unsent, error);

    phase_ = Phase::Idle;
    nextAttempt_ = reconnect_.failed(Clock::now());
    if (const auto line = reconnect_.failureLine(wasConnected, broker_, error)) report(*line);
  }

  // How long to wait, and whether for the socket, as the phase and the outbox say.
  void planWait(Clock::time_point now, std::chrono::milliseconds& wait, bool& watchSocket) {
    const auto until = [&](Clock::time_point at) {
      return std::max(std::chrono::milliseconds(0),
                      std::chrono::ceil<std::chrono::milliseconds>(at - now));
    };
    if (phase_ == Phase::Idle) wait = std::min(wait, until(nextAttempt_));
    if (phase_ == Phase::Connecting) wait = std::min(wait, until(connectDeadline_));
    watchSocket = phase_ != Phase::Connected;
    const bool flowing = now - lastMessage_ < kQuietAfter || !window_.empty();
    switch (outbox_.beforeWait(phase_ == Phase::Connected, window_.open(), flowing)) {
      case WaitKind::Stopping:
        wait = std::chrono::milliseconds(-1);
        break;
      case WaitKind::NotConnected:
        break;
      case WaitKind::WindowFull:
        // Only acknowledgements let more go out: the socket wakes this thread for them.
        watchSocket = true;
        wait = kBatchInterval;
        break;
      case WaitKind::SendNow:
        wait = std::chrono::milliseconds(0);
        break;
      case WaitKind::Batching:
        // Messages flow: the next batch is due in kBatchInterval, acknowledgements are read
        // then, all at once.
        wait = kBatchInterval;
        break;
      case WaitKind::Quiet:
        watchSocket = true;  // pings, and a broker that closes the connection
        break;
    }
  }

  // Waits for the next batch, a caller's wake-up, the socket or the next deadline, then lets the
  // client library read and write.
  void waitAndServe() {
    auto wait = std::chrono::milliseconds(1000);
    bool watchSocket = false;
    planWait(Clock::now(), wait, watchSocket);
    if (wait.count() < 0) return;  // stopping

    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
    const int socket = connection_.socket();
    if (socket >= 0) {
      const bool wantWrite = connection_.wantsToWrite();
      if (watchSocket || wantWrite) {
        fds[1].fd = socket;
        fds[1].events = static_cast<short>((watchSocket ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
      }
    }
    if (wait.count() > 0) poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(wait.count()));
    outbox_.awake();
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto ignored = read(wakeFd_, &count, sizeof count);
    }
    if (phase_ == Phase::Idle || !connection_.exists()) return;
    if (socket < 0) return fail("the connection closed");
    serveClient(fds[1].revents);
  }

  // Lets the client library read what came and write what waits, then keep the connection.
  void serveClient(short socketEvents) {
    // Connected, the socket is read at every wake-up: the acknowledgements of a whole batch in
    // one go (reading nothing costs one call).
    if (phase_ == Phase::Connected || (socketEvents & (POLLIN | POLLERR | POLLHUP))) {
      if (const auto error = connection_.read(static_cast<int>(kSendWindow))) return fail(*error);
    }
    if (connection_.wantsToWrite()) {
      if (const auto error = connection_.write(64)) return fail(*error);
    }
    if (phase_ == Phase::Connecting && connection_.accepted()) onConnected();
    if (const auto error = connection_.keep()) return fail(*error);
    // The keep-alive check closes a connection whose broker stopped answering pings.
    if (connection_.socket() < 0) fail("the broker stopped answering");
  }

  // Publishes "offline" (a clean disconnect does not send the last will) and disconnects.
  void sayGoodbye() {
    if (phase_ != Phase::Connected || !connection_.exists()) return;
    const std::string payload = statusPayload(false, options_.version, outbox_.dropped());
    const auto handed = publish(topics_.status(), payload, /*retain=*/true);
    if (!handed) return;
    window_.goodbyeSentAs(handed->done ? -1 : handed->mid);
    const auto deadline = Clock::now() + kGoodbyeWait;
    while (window_.goodbyeOnItsWay() && Clock::now() < deadline) {
      const int socket = connection_.socket();
      if (socket < 0) return;
      pollfd fd{socket, static_cast<short>(POLLIN | (connection_.wantsToWrite() ? POLLOUT : 0)), 0};
      poll(&fd, 1, 50);
      if ((fd.revents & (POLLIN | POLLERR | POLLHUP)) && connection_.read(16)) return;
      if (connection_.wantsToWrite() && connection_.write(16)) return;
    }
    connection_.disconnect();
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = write(wakeFd_, &one, sizeof one);
  }

  void report(const std::string& line) {
    if (options_.report) options_.report(line);
  }

  MqttPublisherOptions options_;
  const LiveTopics topics_;
  const std::string broker_;
  int wakeFd_ = -1;
  MqttOutbox outbox_;  // shared with the callers; everything below is the thread's own

  MqttReconnect reconnect_;
  MqttConnection connection_;
  Phase phase_ = Phase::Idle;
  Clock::time_point nextAttempt_{};
  Clock::time_point connectDeadline_{};
  Clock::time_point lastMessage_{};
  MqttSendWindow window_;
  std::deque<Outgoing> taken_;  // taken from the outbox, not yet handed to the library
  std::uint64_t statusDropped_ = 0;
  Clock::time_point statusTime_{};
  // The message being handed over, formatted in buffers that keep their memory.
  std::string topic_;
  JsonWriter json_;
  std::string plain_;    // a body made before it was queued (the alerts)
  std::string stamped_;  // a payload with its station, when the station has a name
  bool plainBody_ = false;
  bool retain_ = false;

  std::thread thread_;
};

MqttPublisher::MqttPublisher(MqttPublisherOptions options)
    : worker_(std::make_unique<Worker>(std::move(options))) {}

MqttPublisher::~MqttPublisher() = default;

void MqttPublisher::onLayout(const LayoutEvent& event) {
  worker_->setLayout(event);
}
void MqttPublisher::onLayoutCleared(const LayoutClearedEvent& event) {
  worker_->clearLayout(event);
}
void MqttPublisher::onRawPosition(const RawPositionEvent& event) {
  worker_->enqueue(event);
}
void MqttPublisher::onTrackCycle(const TrackCycleEvent& event) {
  worker_->enqueue(event);
}
void MqttPublisher::onZoneCrossing(const ZoneCrossingEvent& event) {
  worker_->enqueue(event);
}
void MqttPublisher::onDeviceRecord(const DeviceRecordEvent& event) {
  worker_->enqueue(event);
}

void MqttPublisher::setSiteFrame(std::optional<SiteFrame> frame) {
  worker_->setSiteFrame(frame);
}

void MqttPublisher::publishAlerts(std::string payload) {
  worker_->enqueue(AlertsMessage{std::move(payload)});
}

void MqttPublisher::setWallClockOrigin(std::optional<std::int64_t> originMicros) {
  worker_->setWallClockOrigin(originMicros);
}

void MqttPublisher::setDeviceNames(DeviceNameMap names) {
  worker_->setDeviceNames(std::move(names));
}

MqttPublisherState MqttPublisher::state() const {
  return worker_->state();
}

double MqttPublisher::threadCpuSeconds() const {
  return worker_->threadCpuSeconds();
}

bool MqttPublisher::drain(std::chrono::milliseconds timeout) {
  return worker_->drain(timeout);
}

std::unique_ptr<MqttPublisher> makeMqttPublisher(const MqttSettings& settings,
                                                 const std::string& captureOrReceiverName,
                                                 std::function<void(const std::string&)> report) {
  MqttPublisherOptions options;
  options.settings = settings;
  options.prefix = !settings.prefix.empty()    ? settings.prefix
                   : !settings.station.empty() ? "velk/" + topicLevel(settings.station)
                                               : defaultLivePrefix(captureOrReceiverName);
  options.report = std::move(report);
  return std::make_unique<MqttPublisher>(std::move(options));
}

}  // namespace velk
