/*
 * Listens to an MQTT broker on a background thread and keeps what arrives for a viewer that polls.
 * run() holds one Session for the thread's life: it connects, turns the library's loop until an
 * error ends it, waits out the back-off and connects again. Messages, connection news and failure
 * lines all pass through push() into one queue, which take() empties. The queue, drop counter and
 * flags are shared between threads under mutex_; the Session is used by the watch thread alone and
 * needs no lock.
 */
#include "core/watch/mqtt_watch_client.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "core/output/mqtt_reconnect.h"
#include "core/runtime/thread_name.h"

namespace velk {
namespace {

constexpr auto kFirstRetry = std::chrono::milliseconds(250);
constexpr auto kLongestRetry = std::chrono::seconds(10);
constexpr int kKeepAliveSeconds = 30;
// How long one turn of the loop waits on the socket: also how soon a closing watch stops.
constexpr int kLoopWaitMs = 100;

// MOSQ_ERR_ERRNO means the cause is in errno, which later calls may overwrite, so the value read
// right after the failing call is passed in.
std::string libraryError(int rc, int savedErrno) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(savedErrno);
  return mosquitto_strerror(rc);
}

// A broker closes the older of two connections that share a client id, so two watches with one
// fixed id would keep throwing each other off.
std::string randomClientId() {
  std::random_device device;
  char text[32];
  std::snprintf(text, sizeof text, "velk-watch-%08x", static_cast<unsigned>(device()));
  return text;
}

}  // namespace

// One client of the library, with the callbacks that feed the watch's queue. They run on the
// watch's thread, inside the library's loop.
class MqttWatchClient::Session {
 public:
  Session(MqttWatchClient& owner, const WatchAddress& address)
      : owner_(owner), filter_(address.prefix + "/#") {
    client_ = mosquitto_new(randomClientId().c_str(), /*clean_session=*/true, this);
    if (client_ == nullptr) return;
    mosquitto_connect_callback_set(client_, [](mosquitto* client, void* self, int rc) {
      auto* session = static_cast<Session*>(self);
      session->connack_ = rc;
      if (rc != 0) return;
      // A clean session forgets the subscription with the connection: it is made anew each time.
      mosquitto_subscribe(client, nullptr, session->filter_.c_str(), 1);
      session->justConnected_ = true;
    });
    mosquitto_message_callback_set(
        client_, [](mosquitto*, void* self, const mosquitto_message* message) {
          // The library frees the message after the callback, so topic and payload are copied. A
          // zero length leaves the payload empty, which SiteWatch reads as the removal of a
          // retained message.
          auto* session = static_cast<Session*>(self);
          Incoming incoming;
          incoming.topic = message->topic;
          if (message->payloadlen > 0)
            incoming.payload.assign(static_cast<const char*>(message->payload),
                                    static_cast<std::size_t>(message->payloadlen));
          session->owner_.push(std::move(incoming));
        });
    const MqttSettings& settings = address.broker;
    if (settings.credentials) {
      mosquitto_username_pw_set(client_, settings.credentials->user.c_str(),
                                settings.credentials->password.empty()
                                    ? nullptr
                                    : settings.credentials->password.c_str());
    }
    if (settings.tls) {
      const std::string& caFile = settings.caFile;
      const int rc =
          mosquitto_tls_set(client_, caFile.empty() ? nullptr : caFile.c_str(),
                            caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
      if (rc != MOSQ_ERR_SUCCESS) setupError_ = "cannot set up TLS: " + libraryError(rc, errno);
    }
  }
  ~Session() {
    if (client_ != nullptr) {
      if (connack_ == 0) mosquitto_disconnect(client_);
      mosquitto_destroy(client_);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::optional<std::string> setupError() const {
    if (client_ == nullptr) return std::string("cannot create an MQTT client");
    if (!setupError_.empty()) return setupError_;
    return std::nullopt;
  }

  std::optional<std::string> connect(const MqttSettings& settings) {
    // Forget the last answer: a refusal left in connack_ would make turn() end the new attempt at
    // once.
    connack_ = -1;
    const int rc =
        mosquitto_connect_async(client_, settings.host.c_str(), settings.port, kKeepAliveSeconds);
    const int savedErrno = errno;
    if (rc != MOSQ_ERR_SUCCESS) return libraryError(rc, savedErrno);
    return std::nullopt;
  }

  // One turn of the library's loop; the error that ended the connection, if it did.
  std::optional<std::string> turn() {
    errno = 0;
    const int rc = mosquitto_loop(client_, kLoopWaitMs, 1);
    const int savedErrno = errno;
    // A refused connect ends the loop with a generic error; the broker's reason says more.
    if (connack_ > 0) return std::string(mosquitto_connack_string(connack_));
    if (rc != MOSQ_ERR_SUCCESS) return libraryError(rc, savedErrno);
    return std::nullopt;
  }

  // Whether the broker accepted the connect since the last call.
  bool takeJustConnected() {
    const bool was = justConnected_;
    justConnected_ = false;
    return was;
  }

 private:
  MqttWatchClient& owner_;
  const std::string filter_;
  mosquitto* client_ = nullptr;
  std::string setupError_;
  // -1 until the broker answers, 0 once it accepts, above 0 its reason for refusing.
  int connack_ = -1;
  bool justConnected_ = false;
};

MqttWatchClient::MqttWatchClient(WatchAddress address) : address_(std::move(address)) {
  // The library needs one global initialisation before a client is made, so it runs ahead of the
  // thread, once for however many watches the process has.
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
  thread_ = std::thread([this] {
    nameThisThread("watch");
    run();
  });
}

MqttWatchClient::~MqttWatchClient() {
  {
    // Set under the mutex, so the back-off wait cannot test stop_ and then miss the notify. The
    // lock is given up before join(), because the thread must take it again to see the flag.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  thread_.join();
}

std::vector<MqttWatchClient::Incoming> MqttWatchClient::take() {
  std::lock_guard lock(mutex_);
  std::vector<Incoming> taken;
  taken.swap(queue_);
  return taken;
}

bool MqttWatchClient::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

std::uint64_t MqttWatchClient::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void MqttWatchClient::push(Incoming incoming) {
  std::lock_guard lock(mutex_);
  // The limit holds for messages alone: with 100,000 entries waiting, one more message is counted
  // and not queued, while connection news and lines still go in.
  if (incoming.kind == Incoming::Kind::Message && queue_.size() >= kQueueLimit) {
    ++dropped_;
    return;
  }
  queue_.push_back(std::move(incoming));
}

void MqttWatchClient::run() {
  const std::string broker = address_.broker.brokerText();
  MqttReconnect reconnect(kFirstRetry, kLongestRetry, "watch");
  Session session(*this, address_);
  if (const auto error = session.setupError()) {
    push({Incoming::Kind::Line, {}, "watch: " + *error});
    return;
  }
  bool wasConnected = false;
  const auto waitOrStop = [this](MqttReconnect::Clock::time_point until) {
    std::unique_lock lock(mutex_);
    return stopped_.wait_until(lock, until, [this] { return stop_; });
  };
  const auto stopping = [this] {
    std::lock_guard lock(mutex_);
    return stop_;
  };
  // Returns true when a stop was asked for during the back-off. failureLine() is given
  // wasConnected as it stood, so it comes before the reset, and push() is called without the lock
  // held, since mutex_ is not recursive.
  const auto failed = [&](const std::string& error) {
    if (const auto line = reconnect.failureLine(wasConnected, broker, error))
      push({Incoming::Kind::Line, {}, *line});
    if (wasConnected) {
      std::lock_guard lock(mutex_);
      connected_ = false;
    }
    wasConnected = false;
    return waitOrStop(reconnect.failed(MqttReconnect::Clock::now()));
  };
  while (!stopping()) {
    if (const auto error = session.connect(address_.broker)) {
      if (failed(*error)) break;
      continue;
    }
    std::optional<std::string> error;
    while (!error && !stopping()) {
      error = session.turn();
      // Checked even when the turn returned an error, so a connection accepted and lost within one
      // turn is announced before its failure is handled.
      if (session.takeJustConnected()) {
        reconnect.connected();
        wasConnected = true;
        {
          std::lock_guard lock(mutex_);
          connected_ = true;
        }
        push({Incoming::Kind::Connected, {}, "watch: connected to " + address_.text()});
      }
    }
    if (error && failed(*error)) break;
  }
}

}  // namespace velk
