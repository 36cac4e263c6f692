#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/output/live_topics.h"
#include "core/output/mqtt_publisher.h"

struct mosquitto;

namespace velk {

// One connection to the broker through the MQTT client library, made with the publisher's last
// will ("offline", retained) and credentials, and served by the publisher's poll loop: the
// loop waits on socket(), then has the library read and write. Failures come back as the
// operator's words. One connection at a time; drop() ends it.
class MqttConnection {
 public:
  // Called by the library when a message was acknowledged (QoS 1) or written (QoS 0).
  using Acknowledged = std::function<void(int mid)>;

  MqttConnection(const MqttPublisherOptions& options, const LiveTopics& topics,
                 Acknowledged onAcknowledged);
  ~MqttConnection();
  MqttConnection(const MqttConnection&) = delete;
  MqttConnection& operator=(const MqttConnection&) = delete;

  // Starts connecting, the library holding up to `sendMaximum` messages in flight; the error when
  // it cannot start.
  std::optional<std::string> start(int sendMaximum);
  void drop();
  bool exists() const { return client_ != nullptr; }
  // The connection's socket, or -1.
  int socket() const;
  bool wantsToWrite() const;
  // Whether the broker accepted the connect.
  bool accepted() const { return connack_ == 0; }

  struct Publish {
    bool handedOver = false;
    int mid = 0;
    std::string error;  // when not handed over
  };
  // Hands one message to the library.
  Publish publish(const std::string& topic, std::string_view payload, bool retain);
  // Holds the socket's small writes back while `on`, and sends them together when it is lifted.
  bool cork(bool on);
  // Has the library read up to `packets` packets, write up to `packets`, and keep the connection
  // (pings, the keep-alive); each returns the error that ends the connection.
  std::optional<std::string> read(int packets);
  std::optional<std::string> write(int packets);
  std::optional<std::string> keep();
  // Says goodbye to the broker (no last will is sent).
  void disconnect();

 private:
  const MqttPublisherOptions& options_;
  const LiveTopics& topics_;
  Acknowledged onAcknowledged_;
  mosquitto* client_ = nullptr;
  int connack_ = -1;  // the broker's answer to the connect: -1 none yet
};

}  // namespace velk
