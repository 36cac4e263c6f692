/*
 * Checks how long the publisher waits between attempts to connect and when a failure deserves a
 * line for the operator. Both depend on the failures since the last connection, and connected()
 * clears that memory.
 */
#include "core/output/mqtt_reconnect.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

using std::chrono::milliseconds;

TEST(MqttReconnect, TheWaitDoublesUpToTheLongestAndStartsAgainOnceConnected) {
  MqttReconnect reconnect(milliseconds(250), milliseconds(1500));
  // The time is passed in, so one fixed moment serves for all calls and the test never sleeps.
  const MqttReconnect::Clock::time_point now{};
  EXPECT_EQ(reconnect.failed(now) - now, milliseconds(250));
  EXPECT_EQ(reconnect.failed(now) - now, milliseconds(500));
  EXPECT_EQ(reconnect.failed(now) - now, milliseconds(1000));
  // Doubling 1000 would give 2000, so the limit of 1500 takes over and holds from here on.
  EXPECT_EQ(reconnect.failed(now) - now, milliseconds(1500));
  EXPECT_EQ(reconnect.failed(now) - now, milliseconds(1500));
  reconnect.connected();
  EXPECT_EQ(reconnect.failed(now) - now, milliseconds(250));
}

TEST(MqttReconnect, TheSameFailureToConnectIsSaidOnceAndALostConnectionAlways) {
  MqttReconnect reconnect(milliseconds(250), milliseconds(1500));
  const std::string broker = "mqtt://localhost:1883";
  EXPECT_EQ(reconnect.failureLine(false, broker, "Connection refused"),
            "live output: cannot connect to mqtt://localhost:1883: Connection refused; trying "
            "again");
  EXPECT_FALSE(reconnect.failureLine(false, broker, "Connection refused").has_value());
  EXPECT_TRUE(reconnect.failureLine(false, broker, "no answer").has_value());
  // The reason is the same as in the line before, yet losing a working connection is reported all
  // the same.
  EXPECT_EQ(reconnect.failureLine(true, broker, "no answer"),
            "live output: lost the connection to mqtt://localhost:1883: no answer; reconnecting");
  reconnect.connected();
  EXPECT_TRUE(reconnect.failureLine(false, broker, "no answer").has_value())
      << "said again after a connection";
}

}  // namespace
}  // namespace velk
