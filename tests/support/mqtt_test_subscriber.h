/*
 * Gives tests an MQTT client whose callbacks, running on the library's thread, store messages and
 * count confirmed subscriptions under one mutex, then wake the waiting test thread. A test
 * normally waits for the subscription before it publishes, then waits for a condition on the
 * messages or takes a copy of them.
 */
#pragma once

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velk::test {

// Owns copies of topic and payload, because the library frees its message after the callback
// returns.
struct ReceivedMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
};

// An MQTT client that subscribes to a filter at QoS 1 and keeps what arrives, on the client
// library's own thread. With a persistent session (a fixed client id, no clean start) the broker
// keeps its subscription and queues its messages while it is away, also across a broker restart.
class TestSubscriber {
 public:
  // A persistent session needs a client id: the library refuses a null id without a clean session.
  // The callbacks are set before connecting so that the first connection already finds them.
  TestSubscriber(int port, std::string filter, std::string clientId = {},
                 bool persistentSession = false)
      : filter_(std::move(filter)) {
    mosquitto_lib_init();
    client_ =
        mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), !persistentSession, this);
    // Subscribing here rather than once after connecting repeats the subscription on each
    // successful reconnect.
    mosquitto_connect_callback_set(client_, [](mosquitto* client, void* self, int rc) {
      auto* subscriber = static_cast<TestSubscriber*>(self);
      if (rc == 0) mosquitto_subscribe(client, nullptr, subscriber->filter_.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
      auto* subscriber = static_cast<TestSubscriber*>(self);
      std::lock_guard lock(subscriber->mutex_);
      ++subscriber->subscriptions_;
      subscriber->changed_.notify_all();
    });
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self,
                                               const mosquitto_message* message) {
      auto* subscriber = static_cast<TestSubscriber*>(self);
      std::lock_guard lock(subscriber->mutex_);
      subscriber->messages_.push_back({message->topic,
                                       std::string(static_cast<const char*>(message->payload),
                                                   static_cast<std::size_t>(message->payloadlen)),
                                       message->retain});
      subscriber->changed_.notify_all();
    });
    // Retries after a constant one second, without exponential growth, which keeps reconnects well
    // inside the default ten-second waits.
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_connect(client_, "127.0.0.1", port, 30);
    mosquitto_loop_start(client_);
  }

  ~TestSubscriber() {
    // The order matters: disconnecting lets the network loop end, the unforced stop joins its
    // thread, and only then can the client be destroyed with no callback still using this object.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
  }

  // The client holds this object's address as its callback argument, so a copy would share a
  // client that calls back into the original.
  TestSubscriber(const TestSubscriber&) = delete;
  TestSubscriber& operator=(const TestSubscriber&) = delete;

  // Waits for the broker to confirm the subscription (`count` times over reconnects).
  bool waitSubscribed(int count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    // The count is a total since construction, not since this call: after one reconnect, wait for
    // 2. A total already reached returns at once.
    return changed_.wait_for(lock, timeout, [&] { return subscriptions_ >= count; });
  }

  // The condition runs with the mutex held, so it must look only at its argument; calling
  // messages() or on() from it would lock the same mutex twice. Returns false if it still fails at
  // the timeout.
  bool waitFor(const std::function<bool(const std::vector<ReceivedMessage>&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(messages_); });
  }

  // Waits until `count` messages arrived on `topic`.
  bool waitForCount(const std::string& topic, std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // Extra messages also satisfy the wait: three arrivals fulfil a count of 2.
    return waitFor([&](const auto&) { return countLocked(topic) >= count; }, timeout);
  }

  std::vector<ReceivedMessage> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  std::vector<ReceivedMessage> on(const std::string& topic) const {
    std::lock_guard lock(mutex_);
    std::vector<ReceivedMessage> found;
    for (const auto& message : messages_)
      if (message.topic == topic) found.push_back(message);
    return found;
  }

 private:
  // The caller must already hold the mutex.
  std::size_t countLocked(const std::string& topic) const {
    std::size_t count = 0;
    for (const auto& message : messages_) count += message.topic == topic ? 1 : 0;
    return count;
  }

  std::string filter_;
  mosquitto* client_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedMessage> messages_;
  int subscriptions_ = 0;
};

}  // namespace velk::test
