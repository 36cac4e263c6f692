#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/watch/watch_address.h"

namespace velk {

// A subscription to every topic under a watched prefix, kept on a thread of its own: it connects,
// subscribes, and when the broker goes away connects again with the live output's back-off
// (0.25 s, doubling up to 10 s), subscribing anew each time (retained messages then say how each
// station stands). What comes is queued for the viewer to take.
class MqttWatchClient {
 public:
  struct Incoming {
    enum class Kind { Message, Connected, Line };
    Kind kind = Kind::Message;
    std::string topic;    // Message
    std::string payload;  // Message; Line: the operator's words
  };

  explicit MqttWatchClient(WatchAddress address);
  ~MqttWatchClient();
  MqttWatchClient(const MqttWatchClient&) = delete;
  MqttWatchClient& operator=(const MqttWatchClient&) = delete;

  // Everything that came since the last call, in order.
  std::vector<Incoming> take();
  bool connected() const;

  // The most messages kept for the viewer; beyond it the oldest are let go (and counted), so a
  // viewer that stalls never makes the watch grow without bound.
  static constexpr std::size_t kQueueLimit = 100'000;
  std::uint64_t dropped() const;

 private:
  class Session;
  void run();
  void push(Incoming incoming);

  const WatchAddress address_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  bool connected_ = false;
  std::uint64_t dropped_ = 0;
  std::vector<Incoming> queue_;
  std::thread thread_;
};

}  // namespace velk
