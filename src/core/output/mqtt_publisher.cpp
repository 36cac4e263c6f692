#include "core/output/mqtt_publisher.h"

#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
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

#include "core/output/json_writer.h"
#include "core/output/live_payloads.h"
#include "core/output/live_topics.h"
#include "core/output/velk_version.h"

namespace velk {
namespace {

using Clock = std::chrono::steady_clock;

// Messages handed to the client library and not yet acknowledged, at most: a batch or two, so
// that one batch goes out while the broker still acknowledges the last. Not more: the library
// walks all of them for every acknowledgement, and a broken connection resends them (a
// subscriber may see those twice).
constexpr std::size_t kSendWindow = 128;
// While messages flow, the publisher's thread wakes this often and sends what came meanwhile as
// one batch: the callers never wake it for a message, and the batch leaves in a few TCP
// segments. A tenth of a cycle (80 ms), so a subscriber sees each cycle's positions in time.
constexpr auto kBatchInterval = std::chrono::milliseconds(8);
// After this long without messages the thread sleeps until a caller hands one over.
constexpr auto kQuietAfter = std::chrono::seconds(1);
// A caller wakes a batching thread early only when this many messages wait (or half the queue,
// when that is less): a burst is sent before it can fill the queue.
constexpr std::size_t kEarlyWakeBacklog = 512;
// The key of a message while the client library takes it, before it has an id (ids are 1..65535).
constexpr int kHandingOver = -1;
// How long a closing publisher waits for the broker to take its "offline".
constexpr auto kGoodbyeWait = std::chrono::milliseconds(1000);
// The dropped count is published again at most this often while connected.
constexpr auto kStatusInterval = std::chrono::seconds(1);

// The operator's active alerts, as their retained body (empty: none holds).
struct AlertsMessage {
  std::string payload;
};

using LiveEvent = std::variant<RawPositionEvent, TrackCycleEvent, DeviceRecordEvent,
                               ZoneCrossingEvent, AlertsMessage>;

// An event and the frame, wall clock and names that were set when it was handed over, so it is
// published with those.
struct Outgoing {
  LiveEvent event;
  std::optional<SiteFrame> frame;
  std::optional<std::int64_t> wallOrigin;
  std::shared_ptr<const DeviceNameMap> names;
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
        wakeBacklog_(std::clamp<std::size_t>(options_.queueCapacity / 2, 1, kEarlyWakeBacklog)),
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
    Outgoing outgoing{std::move(event), std::nullopt, std::nullopt, nullptr};
    bool signal = false;
    {
      std::lock_guard lock(mutex_);
      if (pending_.size() + inFlight_ >= options_.queueCapacity) {
        ++dropped_;
        return;
      }
      outgoing.frame = frame_;
      outgoing.wallOrigin = wallOrigin_;
      outgoing.names = names_;
      pending_.push_back(std::move(outgoing));
      signal =
          sleep_ == Sleep::Quiet || (sleep_ == Sleep::Batching && pending_.size() >= wakeBacklog_);
      if (signal) sleep_ = Sleep::Awake;
    }
    if (signal) wake();
  }

  void setLayout(const LayoutEvent& event) {
    std::unique_lock lock(mutex_);
    layout_ = event;
    layoutCleared_ = false;
    anchorsDirty_ = true;
    wakeIfAsleep(lock);
  }

  void clearLayout(const LayoutClearedEvent& event) {
    std::unique_lock lock(mutex_);
    layout_ = LayoutEvent{event.timeMicros, {}};
    layoutCleared_ = true;
    anchorsDirty_ = true;
    wakeIfAsleep(lock);
  }

  void setSiteFrame(std::optional<SiteFrame> frame) {
    std::unique_lock lock(mutex_);
    frame_ = frame;
    if (layout_ && !layoutCleared_) anchorsDirty_ = true;
    wakeIfAsleep(lock);
  }

  void setWallClockOrigin(std::optional<std::int64_t> originMicros) {
    std::lock_guard lock(mutex_);
    wallOrigin_ = originMicros;
  }

  void setDeviceNames(DeviceNameMap names) {
    auto shared = std::make_shared<const DeviceNameMap>(std::move(names));
    std::unique_lock lock(mutex_);
    names_ = std::move(shared);
    if (layout_ && !layoutCleared_) anchorsDirty_ = true;
    wakeIfAsleep(lock);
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
  // What a caller does about the publisher's thread after handing over a message.
  enum class Sleep {
    Awake,     // nothing: it is running, or waits for something other than messages
    Batching,  // nothing, unless a backlog waits: it wakes by itself within kBatchInterval
    Quiet,     // wakes it: it sleeps until a message comes
  };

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
      settle();
      waitAndServe();
      settle();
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
    // The window is this publisher's own; the library's default of 20 would hold the rest of a
    // batch back until acknowledgements come, sending it one message at a time.
    mosquitto_int_option(client_, MOSQ_OPT_SEND_MAXIMUM, static_cast<int>(kSendWindow + 8));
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
  std::optional<Handed> publish(const std::string& topic, std::string_view payload, bool retain) {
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

  // Hands queued messages to the client library, the anchors first when they changed: all that
  // waits and fits the window, as one batch.
  void feed() {
    std::optional<std::string> anchorsPayload;
    std::uint64_t dropped = 0;
    {
      std::lock_guard lock(mutex_);
      if (anchorsDirty_ && !anchorsInFlight_ && layout_) {
        anchorsPayload = layoutCleared_ ? clearedLayoutPayload(layout_->timeMicros)
                                        : layoutPayload(*layout_, frame_, names_.get());
        anchorsDirty_ = false;
        anchorsInFlight_ = true;
      }
      dropped = dropped_;
    }
    if (anchorsPayload) {
      const auto handed = publish(topics_.anchors(), *anchorsPayload, /*retain=*/true);
      if (!handed) return;
      if (handed->done) {
        anchorsSettled_ = true;
      } else {
        anchorsMid_ = handed->mid;
      }
    }
    if (dropped != statusDropped_ && Clock::now() - statusTime_ >= kStatusInterval) {
      if (!publishStatus(dropped)) return;
    }
    if (sent_.size() >= kSendWindow) return;
    {
      // One batch per lock, so the callers seldom wait for the lock.
      std::lock_guard lock(mutex_);
      while (!pending_.empty() && sent_.size() + taken_.size() < kSendWindow) {
        taken_.push_back(std::move(pending_.front()));
        pending_.pop_front();
        ++inFlight_;
      }
    }
    if (taken_.empty()) return;
    lastMessage_ = Clock::now();
    // The batch's messages leave in as few segments as the socket takes, not one each.
    const bool corked = taken_.size() > 1 && cork(true);
    while (!taken_.empty()) {
      format(taken_.front());
      // Held as sent before the call: a failure inside it puts the message back with the rest.
      sent_.push_back(Sent{kHandingOver, false, std::move(taken_.front())});
      taken_.pop_front();
      const auto handed =
          publish(topic_, plainBody_ ? std::string_view(plain_) : json_.text(), retain_);
      if (!handed) return;  // the connection is gone, and the cork with it
      if (handed->done) {
        sent_.pop_back();
        ++settledMessages_;
      } else {
        sent_.back().mid = handed->mid;
      }
    }
    if (corked) cork(false);
  }

  // Holds the socket's small writes back while `on`, and sends them together when it is lifted.
  bool cork(bool on) {
    const int socket = mosquitto_socket(client_);
    const int value = on ? 1 : 0;
    return socket >= 0 && setsockopt(socket, IPPROTO_TCP, TCP_CORK, &value, sizeof value) == 0;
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

  // Called by the client library when the broker acknowledged a message (QoS 1) or it was
  // written (QoS 0). The counts shared with the callers follow in settle().
  void onPublished(int mid) {
    if (publishing_) {
      finishedWhilePublishing_.push_back(mid);
      return;
    }
    if (mid == goodbyeMid_) goodbyeMid_ = -1;
    if (mid == anchorsMid_) {
      anchorsMid_ = 0;
      anchorsSettled_ = true;
    }
    // Acknowledgements come in the order the messages were sent, so the search ends at once.
    for (Sent& sent : sent_) {
      if (sent.mid == mid && !sent.acknowledged) {
        sent.acknowledged = true;
        ++settledMessages_;
        break;
      }
    }
    while (!sent_.empty() && sent_.front().acknowledged) sent_.pop_front();
  }

  // Tells the callers (state, drain) what was acknowledged since the last time, under one lock.
  void settle() {
    if (settledMessages_ == 0 && !anchorsSettled_) return;
    {
      std::lock_guard lock(mutex_);
      applySettledLocked();
    }
    progress_.notify_all();
  }

  void applySettledLocked() {
    inFlight_ -= settledMessages_;
    published_ += settledMessages_;
    settledMessages_ = 0;
    if (anchorsSettled_) anchorsInFlight_ = false;
    anchorsSettled_ = false;
  }

  // Drops the connection, puts what was not acknowledged back at the queue's front in the order
  // it was sent, and schedules the next attempt.
  void fail(const std::string& error) {
    const bool wasConnected = phase_ == Phase::Connected;
    dropClient();
    std::size_t returned = 0;
    {
      std::lock_guard lock(mutex_);
      applySettledLocked();
      for (auto it = taken_.rbegin(); it != taken_.rend(); ++it)
        pending_.push_front(std::move(*it));
      returned += taken_.size();
      taken_.clear();
      for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
        if (it->acknowledged) continue;
        pending_.push_front(std::move(it->outgoing));
        ++returned;
      }
      sent_.clear();
      inFlight_ -= returned;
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

  // Waits for the next batch, a caller's wake-up, the socket or the next deadline, then lets the
  // client library read and write.
  void waitAndServe() {
    auto wait = std::chrono::milliseconds(1000);
    const auto now = Clock::now();
    const auto until = [&](Clock::time_point at) {
      return std::max(std::chrono::milliseconds(0),
                      std::chrono::ceil<std::chrono::milliseconds>(at - now));
    };
    if (phase_ == Phase::Idle) wait = std::min(wait, until(nextAttempt_));
    if (phase_ == Phase::Connecting) wait = std::min(wait, until(connectDeadline_));
    bool watchSocket = phase_ != Phase::Connected;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      sleep_ = Sleep::Awake;
      if (phase_ == Phase::Connected) {
        const bool windowOpen = sent_.size() < kSendWindow;
        if (!windowOpen) {
          // Only acknowledgements let more go out: the socket wakes this thread for them.
          watchSocket = true;
          wait = kBatchInterval;
        } else if ((anchorsDirty_ && !anchorsInFlight_) || pending_.size() >= wakeBacklog_) {
          wait = std::chrono::milliseconds(0);
        } else if (now - lastMessage_ < kQuietAfter || !sent_.empty() || !pending_.empty()) {
          // Messages flow: the next batch is due in kBatchInterval, acknowledgements are read
          // then, all at once.
          sleep_ = Sleep::Batching;
          wait = kBatchInterval;
        } else {
          sleep_ = Sleep::Quiet;
          watchSocket = true;  // pings, and a broker that closes the connection
        }
      }
    }

    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
    const int socket = client_ != nullptr ? mosquitto_socket(client_) : -1;
    if (socket >= 0) {
      const bool wantWrite = mosquitto_want_write(client_);
      if (watchSocket || wantWrite) {
        fds[1].fd = socket;
        fds[1].events = static_cast<short>((watchSocket ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
      }
    }
    if (wait.count() > 0) poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(wait.count()));
    {
      std::lock_guard lock(mutex_);
      sleep_ = Sleep::Awake;
    }
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto ignored = read(wakeFd_, &count, sizeof count);
    }
    if (phase_ == Phase::Idle || client_ == nullptr) return;
    if (socket < 0) return fail("the connection closed");

    // Connected, the socket is read at every wake-up: the acknowledgements of a whole batch in
    // one go (reading nothing costs one call).
    if (phase_ == Phase::Connected || (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
      errno = 0;  // the library stops reading at a stale EAGAIN
      const int rc = mosquitto_loop_read(client_, static_cast<int>(kSendWindow));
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

  // Wakes the thread when it sleeps (under the lock `lock` holds; released before the wake-up).
  void wakeIfAsleep(std::unique_lock<std::mutex>& lock) {
    const bool signal = sleep_ != Sleep::Awake;
    sleep_ = Sleep::Awake;
    lock.unlock();
    if (signal) wake();
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = write(wakeFd_, &one, sizeof one);
  }

  void report(const std::string& line) {
    if (options_.report) options_.report(line);
  }

  struct Sent {
    int mid = kHandingOver;
    bool acknowledged = false;
    Outgoing outgoing;
  };

  MqttPublisherOptions options_;
  const LiveTopics topics_;
  const std::string broker_;
  const std::size_t wakeBacklog_;
  int wakeFd_ = -1;

  // Shared with the callers, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable progress_;
  std::deque<Outgoing> pending_;
  std::size_t inFlight_ = 0;  // taken from pending_, not yet acknowledged (taken_ included)
  std::uint64_t dropped_ = 0;
  std::uint64_t published_ = 0;
  std::optional<LayoutEvent> layout_;
  bool layoutCleared_ = false;  // layout_ holds only the time the layout was forgotten
  std::optional<SiteFrame> frame_;
  std::optional<std::int64_t> wallOrigin_;
  std::shared_ptr<const DeviceNameMap> names_;
  bool anchorsDirty_ = false;
  bool anchorsInFlight_ = false;
  bool connected_ = false;
  std::string lastError_;
  Sleep sleep_ = Sleep::Awake;
  bool stopping_ = false;

  // The publisher's thread only.
  mosquitto* client_ = nullptr;
  Phase phase_ = Phase::Idle;
  Clock::time_point nextAttempt_{};
  Clock::time_point connectDeadline_{};
  Clock::time_point lastMessage_{};
  std::chrono::milliseconds retryDelay_;
  int connackCode_ = -1;
  std::deque<Sent> sent_;            // handed to the library, in the order sent; acknowledged ones
                                     // leave from the front
  std::deque<Outgoing> taken_;       // taken from pending_, not yet handed to the library
  std::size_t settledMessages_ = 0;  // acknowledged, not yet counted in inFlight_/published_
  bool anchorsSettled_ = false;      // the anchors were acknowledged, not yet told
  int anchorsMid_ = 0;
  bool publishing_ = false;
  std::vector<int> finishedWhilePublishing_;
  int goodbyeMid_ = -1;
  std::uint64_t statusDropped_ = 0;
  Clock::time_point statusTime_{};
  std::string reportedError_;
  // The message being handed over, formatted in buffers that keep their memory.
  std::string topic_;
  JsonWriter json_;
  std::string plain_;  // a body made before it was queued (the alerts)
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
  options.prefix =
      settings.prefix.empty() ? defaultLivePrefix(captureOrReceiverName) : settings.prefix;
  options.report = std::move(report);
  return std::make_unique<MqttPublisher>(std::move(options));
}

}  // namespace velk
