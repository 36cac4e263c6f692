/*
 * Holds the wait before the next attempt and the last error seen; a successful connect resets
 * both.
 */
#include "core/output/mqtt_reconnect.h"

#include <algorithm>

namespace velk {

void MqttReconnect::connected() {
  delay_ = first_;
  reportedError_.clear();
}

MqttReconnect::Clock::time_point MqttReconnect::failed(Clock::time_point now) {
  const auto next = now + delay_;
  // Grows only after use: 250 ms up to 10000 gives 250, 500, 1000, 2000, 4000, 8000, then 10000.
  delay_ = std::min(delay_ * 2, longest_);
  return next;
}

std::optional<std::string> MqttReconnect::failureLine(bool wasConnected, const std::string& broker,
                                                      const std::string& error) {
  std::optional<std::string> line;
  if (wasConnected) {
    line = subject_ + ": lost the connection to " + broker + ": " + error + "; reconnecting";
  } else if (error != reportedError_) {
    line = subject_ + ": cannot connect to " + broker + ": " + error + "; trying again";
  }
  // Kept after a lost connection too, so a retry failing with the same text stays silent.
  reportedError_ = error;
  return line;
}

}  // namespace velk
