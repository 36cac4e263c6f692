#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace velk {

// When the publisher tries its broker again, and what it tells the operator: the wait doubles
// after each failure up to the longest, and starts again from the first once connected. A lost
// connection is always said; the same failure to connect is said once until another comes.
class MqttReconnect {
 public:
  using Clock = std::chrono::steady_clock;

  // `subject` starts each line: what the connection serves ("live output", "watch").
  MqttReconnect(std::chrono::milliseconds first, std::chrono::milliseconds longest,
                std::string subject = "live output")
      : first_(first), longest_(longest), delay_(first), subject_(std::move(subject)) {}

  void connected();
  // A failure at `now`: the time of the next attempt.
  Clock::time_point failed(Clock::time_point now);
  // The operator's line for that failure of a connection to `broker`, or nothing when it was
  // said already.
  std::optional<std::string> failureLine(bool wasConnected, const std::string& broker,
                                         const std::string& error);
  std::chrono::milliseconds delay() const { return delay_; }

 private:
  const std::chrono::milliseconds first_;
  const std::chrono::milliseconds longest_;
  std::chrono::milliseconds delay_;
  std::string subject_;
  std::string reportedError_;
};

}  // namespace velk
