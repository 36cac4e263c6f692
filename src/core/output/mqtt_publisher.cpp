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
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <variant>

#include "core/output/live_payloads.h"
#include "core/output/live_topics.h"
#include "core/output/velk_version.h"

namespace velk {
namespace {

using Clock = std::chrono::steady_clock;

// Messages handed to the client library at once and not yet acknowledged: enough to keep a
// loopback or LAN link busy, few enough that a broken connection resends little.
constexpr std::size_t kSendWindow = 32;
// The key of a message while the client library takes it, before it has an id (ids are 1..65535).
constexpr int kHandingOver = -1;
// How long a closing publisher waits for the broker to take its "offline".
constexpr auto kGoodbyeWait = std::chrono::milliseconds(1000);
// The dropped count is published again at most this often while connected.
constexpr auto kStatusInterval = std::chrono::seconds(1);

using LiveEvent = std::variant<RawPositionEvent, TrackCycleEvent, DeviceRecordEvent>;

// An event and the frame that was set when it was handed over, so it is published in that frame.
struct Outgoing {
  LiveEvent event;
  std::optional<SiteFrame> frame;
};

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

// A library result as text; errno is read by the caller right after the failing call.
std::string libraryError(int rc, int savedErrno) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(savedErrno);
  return mosquitto_strerror(rc);
}

}  // namespace

class MqttPublisher::Worker {
 public:
  explicit Worker(MqttPublisherOptions options)
      : options_(std::move(options)),
        topics_(options_.prefix),
        broker_(options_.settings.brokerText()),
        retryDelay_(options_.firstRetry) {
    if (options_.version.empty()) options_.version = velkVersion();
    if (options_.clientId.empty()) options_.clientId = randomClientId();
    initialiseLibraryOnce();
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
  }

  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  // ---- the caller's side: copies and returns ----

  void enqueue(LiveEvent event) {
    Outgoing outgoing{std::move(event), std::nullopt};
    bool signal = false;
    {
      std::lock_guard lock(mutex_);
      if (pending_.size() + inFlight_ >= options_.queueCapacity) {
        ++dropped_;
        return;
      }
      outgoing.frame = frame_;
      pending_.push_back(std::move(outgoing));
      signal = takeSleeper();
    }
    if (signal) wake();
  }

  void setLayout(const LayoutEvent& event) {
    bool signal = false;
    {
      std::lock_guard lock(mutex_);
      layout_ = event;
      anchorsDirty_ = true;
      signal = takeSleeper();
    }
    if (signal) wake();
  }

  void setSiteFrame(std::optional<SiteFrame> frame) {
    bool signal = false;
    {
      std::lock_guard lock(mutex_);
      frame_ = frame;
      if (layout_) anchorsDirty_ = true;
      signal = takeSleeper();
    }
    if (signal) wake();
  }

  MqttPublisherState state() const {
    std::lock_guard lock(mutex_);
    MqttPublisherState state;
    state.broker = broker_;
    state.prefix = topics_.prefix();
    state.connected = connected_;
    state.queued = pending_.size() + inFlight_;
    state.dropped = dropped_;
    state.published = published_;
    state.lastError = lastError_;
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

  bool drain(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return progress_.wait_for(lock, timeout, [this] {
      return pending_.empty() && inFlight_ == 0 && !anchorsDirty_ && !anchorsInFlight_;
    });
  }

 private:
  enum class Phase { Idle, Connecting, Connected };

  // ---- the publisher's thread ----

  void run() {
    while (true) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
      }
      const auto now = Clock::now();
      if (phase_ == Phase::Idle && now >= nextAttempt_) startConnect();
      if (phase_ == Phase::Connecting && now >= connectDeadline_)
        fail("no answer from the broker within " + secondsText(options_.connectTimeout));
      if (phase_ == Phase::Connected) feed();
      waitAndServe();
    }
    sayGoodbye();
    dropClient();
  }

  void createClient() {
    client_ = mosquitto_new(options_.clientId.c_str(), /*clean_session=*/true, this);
    if (client_ == nullptr) return;
    mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) {
      static_cast<Worker*>(self)->connackCode_ = rc;
    });
    mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int mid) {
      static_cast<Worker*>(self)->onPublished(mid);
    });
    const std::string offline = statusPayload(false, options_.version, std::nullopt);
    mosquitto_will_set(client_, topics_.status().c_str(), static_cast<int>(offline.size()),
                       offline.data(), options_.settings.qos, /*retain=*/true);
    if (options_.settings.credentials) {
      const MqttCredentials& credentials = *options_.settings.credentials;
      mosquitto_username_pw_set(
          client_, credentials.user.c_str(),
          credentials.password.empty() ? nullptr : credentials.password.c_str());
    }
  }

  void startConnect() {
    createClient();
    if (client_ == nullptr) {
      fail("cannot create an MQTT client");
      return;
    }
    if (options_.settings.tls) {
      const std::string& caFile = options_.settings.caFile;
      const int rc =
          mosquitto_tls_set(client_, caFile.empty() ? nullptr : caFile.c_str(),
                            caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
      if (rc != MOSQ_ERR_SUCCESS) {
        fail("cannot set up TLS: " + libraryError(rc, errno));
        return;
      }
    }
    connackCode_ = -1;
    const int rc = mosquitto_connect_async(client_, options_.settings.host.c_str(),
                                           options_.settings.port, options_.keepAliveSeconds);
    const int savedErrno = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
      fail(libraryError(rc, savedErrno));
      return;
    }
    phase_ = Phase::Connecting;
    connectDeadline_ = Clock::now() + options_.connectTimeout;
  }

  void onConnected() {
    phase_ = Phase::Connected;
    retryDelay_ = options_.firstRetry;
    std::uint64_t dropped = 0;
    {
      std::lock_guard lock(mutex_);
      connected_ = true;
      dropped = dropped_;
      if (layout_) anchorsDirty_ = true;  // the broker may have lost the retained copy
    }
    std::string line =
        "live output: connected to " + broker_ + ", topics under " + topics_.prefix();
    if (dropped > 0) line += " (" + std::to_string(dropped) + " messages dropped so far)";
    report(line);
    reportedError_.clear();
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
  std::optional<Handed> publish(const std::string& topic, const std::string& payload, bool retain) {
    finishedWhilePublishing_.clear();
    publishing_ = true;
    int mid = 0;
    const int rc = mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), options_.settings.qos, retain);
    const int savedErrno = errno;
    publishing_ = false;
    Handed handed{mid, false};
    for (const int finished : finishedWhilePublishing_) {
      if (rc == MOSQ_ERR_SUCCESS && finished == mid) {
        handed.done = true;
      } else {
        onPublished(finished);
      }
    }
    if (rc == MOSQ_ERR_SUCCESS) return handed;
    fail(libraryError(rc, savedErrno));
    return std::nullopt;
  }

  // Hands queued messages to the client library, the anchors first when they changed.
  void feed() {
    std::optional<std::string> anchorsPayload;
    std::uint64_t dropped = 0;
    {
      std::lock_guard lock(mutex_);
      if (anchorsDirty_ && !anchorsInFlight_ && layout_) {
        anchorsPayload = layoutPayload(*layout_, frame_);
        anchorsDirty_ = false;
        anchorsInFlight_ = true;
      }
      dropped = dropped_;
    }
    if (anchorsPayload) {
      const auto handed = publish(topics_.anchors(), *anchorsPayload, /*retain=*/true);
      if (!handed) return;
      if (handed->done) {
        {
          std::lock_guard lock(mutex_);
          anchorsInFlight_ = false;
        }
        progress_.notify_all();
      } else {
        anchorsMid_ = handed->mid;
      }
    }
    if (dropped != statusDropped_ && Clock::now() - statusTime_ >= kStatusInterval) {
      if (!publishStatus(dropped)) return;
    }
    if (unacknowledged_.size() >= kSendWindow) return;
    {
      // One batch per lock, so the callers seldom wait for the lock.
      std::lock_guard lock(mutex_);
      while (!pending_.empty() && unacknowledged_.size() + taken_.size() < kSendWindow) {
        taken_.push_back(std::move(pending_.front()));
        pending_.pop_front();
        ++inFlight_;
      }
    }
    while (!taken_.empty()) {
      Outgoing outgoing = std::move(taken_.front());
      taken_.pop_front();
      const Message message = format(outgoing);
      // Held as sent before the call: a failure inside it puts the message back with the rest.
      const std::uint64_t sequence = nextSequence_++;
      unacknowledged_.emplace(kHandingOver, Sent{sequence, std::move(outgoing)});
      const auto handed = publish(message.topic, message.payload, message.retain);
      if (!handed) return;
      auto node = unacknowledged_.extract(kHandingOver);
      if (handed->done) {
        {
          std::lock_guard lock(mutex_);
          --inFlight_;
          ++published_;
        }
        progress_.notify_all();
      } else {
        node.key() = handed->mid;
        unacknowledged_.insert(std::move(node));
      }
    }
  }

  struct Message {
    std::string topic;
    std::string payload;
    bool retain = false;
  };

  Message format(const Outgoing& outgoing) const {
    return std::visit(
        [&](const auto& event) -> Message {
          using Event = std::decay_t<decltype(event)>;
          if constexpr (std::is_same_v<Event, RawPositionEvent>) {
            return {topics_.raw(event.tagId), rawPositionPayload(event, outgoing.frame), false};
          } else if constexpr (std::is_same_v<Event, TrackCycleEvent>) {
            return {topics_.track(event.tagId), trackCyclePayload(event, outgoing.frame), false};
          } else {
            // Retained: a dashboard that starts later still sees every device's latest record.
            return {topics_.device(event.record.deviceId), deviceRecordPayload(event), true};
          }
        },
        outgoing.event);
  }

  // Called by the client library when the broker acknowledged a message (QoS 1) or it was
  // written (QoS 0).
  void onPublished(int mid) {
    if (publishing_) {
      finishedWhilePublishing_.push_back(mid);
      return;
    }
    if (mid == goodbyeMid_) goodbyeMid_ = -1;
    if (mid == anchorsMid_) {
      anchorsMid_ = 0;
      std::lock_guard lock(mutex_);
      anchorsInFlight_ = false;
    }
    const auto sent = unacknowledged_.find(mid);
    if (sent != unacknowledged_.end()) {
      unacknowledged_.erase(sent);
      std::lock_guard lock(mutex_);
      --inFlight_;
      ++published_;
    }
    progress_.notify_all();
  }

  // Drops the connection, puts what was not acknowledged back at the queue's front in the order
  // it was sent, and schedules the next attempt.
  void fail(const std::string& error) {
    const bool wasConnected = phase_ == Phase::Connected;
    dropClient();
    std::vector<Sent> resend;
    resend.reserve(unacknowledged_.size());
    for (auto& [mid, sent] : unacknowledged_) resend.push_back(std::move(sent));
    unacknowledged_.clear();
    std::sort(resend.begin(), resend.end(),
              [](const Sent& a, const Sent& b) { return a.sequence < b.sequence; });
    {
      std::lock_guard lock(mutex_);
      for (auto it = taken_.rbegin(); it != taken_.rend(); ++it)
        pending_.push_front(std::move(*it));
      for (auto it = resend.rbegin(); it != resend.rend(); ++it)
        pending_.push_front(std::move(it->outgoing));
      inFlight_ -= resend.size() + taken_.size();
      taken_.clear();
      if (anchorsInFlight_) {
        anchorsInFlight_ = false;
        anchorsDirty_ = true;
      }
      connected_ = false;
      lastError_ = error;
    }
    anchorsMid_ = 0;
    progress_.notify_all();

    phase_ = Phase::Idle;
    const auto delay = retryDelay_;
    nextAttempt_ = Clock::now() + delay;
    retryDelay_ = std::min(retryDelay_ * 2, options_.longestRetry);
    if (wasConnected) {
      report("live output: lost the connection to " + broker_ + ": " + error + "; reconnecting");
    } else if (error != reportedError_) {
      report("live output: cannot connect to " + broker_ + ": " + error + "; trying again");
    }
    reportedError_ = error;
  }

  void dropClient() {
    if (client_ != nullptr) mosquitto_destroy(client_);
    client_ = nullptr;
  }

  // Waits for the socket, the caller's wake-up or the next deadline, then lets the client
  // library read and write.
  void waitAndServe() {
    auto wait = std::chrono::milliseconds(1000);
    const auto now = Clock::now();
    const auto until = [&](Clock::time_point at) {
      return std::max(std::chrono::milliseconds(0),
                      std::chrono::ceil<std::chrono::milliseconds>(at - now));
    };
    if (phase_ == Phase::Idle) wait = std::min(wait, until(nextAttempt_));
    if (phase_ == Phase::Connecting) wait = std::min(wait, until(connectDeadline_));
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      const bool canSend = phase_ == Phase::Connected &&
                           ((!pending_.empty() && unacknowledged_.size() < kSendWindow) ||
                            (anchorsDirty_ && !anchorsInFlight_));
      if (canSend) wait = std::chrono::milliseconds(0);
      // Only new messages to send justify waking this thread; a full window waits for acks.
      sleeping_ =
          wait.count() > 0 && phase_ == Phase::Connected && unacknowledged_.size() < kSendWindow;
    }

    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
    const int socket = client_ != nullptr ? mosquitto_socket(client_) : -1;
    if (socket >= 0) {
      fds[1].fd = socket;
      fds[1].events = static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0));
    }
    poll(fds, socket >= 0 ? 2 : 1, static_cast<int>(wait.count()));
    {
      std::lock_guard lock(mutex_);
      sleeping_ = false;
    }
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto ignored = read(wakeFd_, &count, sizeof count);
    }
    if (phase_ == Phase::Idle || client_ == nullptr) return;
    if (socket < 0) return fail("the connection closed");

    if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) {
      const int rc = mosquitto_loop_read(client_, 64);
      const int savedErrno = errno;
      // A refused connect ends the read with a generic error; the broker's reason says more.
      if (connackCode_ > 0) return fail(mosquitto_connack_string(connackCode_));
      if (rc != MOSQ_ERR_SUCCESS) return fail(libraryError(rc, savedErrno));
    }
    if (mosquitto_want_write(client_)) {
      const int rc = mosquitto_loop_write(client_, 64);
      if (rc != MOSQ_ERR_SUCCESS) return fail(libraryError(rc, errno));
    }
    if (phase_ == Phase::Connecting && connackCode_ == 0) onConnected();
    const int rc = mosquitto_loop_misc(client_);
    if (rc != MOSQ_ERR_SUCCESS) return fail(libraryError(rc, errno));
    // The keep-alive check closes a connection whose broker stopped answering pings.
    if (mosquitto_socket(client_) < 0) fail("the broker stopped answering");
  }

  // Publishes "offline" (a clean disconnect does not send the last will) and disconnects.
  void sayGoodbye() {
    if (phase_ != Phase::Connected || client_ == nullptr) return;
    std::uint64_t dropped = 0;
    {
      std::lock_guard lock(mutex_);
      dropped = dropped_;
    }
    const std::string payload = statusPayload(false, options_.version, dropped);
    const auto handed = publish(topics_.status(), payload, /*retain=*/true);
    if (!handed) return;
    goodbyeMid_ = handed->done ? -1 : handed->mid;
    const auto deadline = Clock::now() + kGoodbyeWait;
    while (goodbyeMid_ >= 0 && Clock::now() < deadline) {
      const int socket = mosquitto_socket(client_);
      if (socket < 0) return;
      pollfd fd{socket, static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0)),
                0};
      poll(&fd, 1, 50);
      if ((fd.revents & (POLLIN | POLLERR | POLLHUP)) &&
          mosquitto_loop_read(client_, 16) != MOSQ_ERR_SUCCESS)
        return;
      if (mosquitto_want_write(client_) && mosquitto_loop_write(client_, 16) != MOSQ_ERR_SUCCESS)
        return;
    }
    mosquitto_disconnect(client_);
    mosquitto_loop_write(client_, 1);
  }

  // True when the publisher's thread sleeps and must be woken; the caller then wakes it once.
  bool takeSleeper() {
    if (!sleeping_) return false;
    sleeping_ = false;
    return true;
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = write(wakeFd_, &one, sizeof one);
  }

  void report(const std::string& line) {
    if (options_.report) options_.report(line);
  }

  struct Sent {
    std::uint64_t sequence = 0;
    Outgoing outgoing;
  };

  MqttPublisherOptions options_;
  const LiveTopics topics_;
  const std::string broker_;
  int wakeFd_ = -1;

  // Shared with the callers, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable progress_;
  std::deque<Outgoing> pending_;
  std::size_t inFlight_ = 0;  // taken from pending_, not yet acknowledged (taken_ included)
  std::uint64_t dropped_ = 0;
  std::uint64_t published_ = 0;
  std::optional<LayoutEvent> layout_;
  std::optional<SiteFrame> frame_;
  bool anchorsDirty_ = false;
  bool anchorsInFlight_ = false;
  bool connected_ = false;
  std::string lastError_;
  bool sleeping_ = false;
  bool stopping_ = false;

  // The publisher's thread only.
  mosquitto* client_ = nullptr;
  Phase phase_ = Phase::Idle;
  Clock::time_point nextAttempt_{};
  Clock::time_point connectDeadline_{};
  std::chrono::milliseconds retryDelay_;
  int connackCode_ = -1;
  std::map<int, Sent> unacknowledged_;
  std::deque<Outgoing> taken_;  // taken from pending_, not yet handed to the library
  std::uint64_t nextSequence_ = 0;
  int anchorsMid_ = 0;
  bool publishing_ = false;
  std::vector<int> finishedWhilePublishing_;
  int goodbyeMid_ = -1;
  std::uint64_t statusDropped_ = 0;
  Clock::time_point statusTime_{};
  std::string reportedError_;

  std::thread thread_;
};

MqttPublisher::MqttPublisher(MqttPublisherOptions options)
    : worker_(std::make_unique<Worker>(std::move(options))) {}

MqttPublisher::~MqttPublisher() = default;

void MqttPublisher::onLayout(const LayoutEvent& event) {
  worker_->setLayout(event);
}
void MqttPublisher::onRawPosition(const RawPositionEvent& event) {
  worker_->enqueue(event);
}
void MqttPublisher::onTrackCycle(const TrackCycleEvent& event) {
  worker_->enqueue(event);
}
void MqttPublisher::onDeviceRecord(const DeviceRecordEvent& event) {
  worker_->enqueue(event);
}

void MqttPublisher::setSiteFrame(std::optional<SiteFrame> frame) {
  worker_->setSiteFrame(frame);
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
  options.prefix =
      settings.prefix.empty() ? defaultLivePrefix(captureOrReceiverName) : settings.prefix;
  options.report = std::move(report);
  return std::make_unique<MqttPublisher>(std::move(options));
}

}  // namespace velk
