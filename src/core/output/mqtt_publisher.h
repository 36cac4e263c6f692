#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/output/live_payloads.h"
#include "core/output/mqtt_settings.h"
#include "core/ports/output_sink.h"
#include "core/site/site_frame.h"

namespace velk {

struct MqttPublisherOptions {
  MqttSettings settings;
  std::string prefix;  // the topics' prefix, already chosen (see makeMqttPublisher)
  // Messages held at most: queued plus sent and not yet acknowledged. What comes beyond is
  // dropped and counted. The retained anchors and status are kept apart and never dropped.
  std::size_t queueCapacity = 20000;
  std::string version;                             // empty: this build's version
  std::string clientId;                            // empty: "velk-" and a random number
  std::chrono::milliseconds connectTimeout{5000};  // for the broker's answer to a connect
  std::chrono::milliseconds firstRetry{250};       // back-off: doubles after each failure
  std::chrono::milliseconds longestRetry{10000};
  int keepAliveSeconds = 30;
  // Lines for the operator (connected, lost, cannot connect), called on the publisher's thread.
  // They never hold the password.
  std::function<void(const std::string& line)> report;
};

// The publisher's figures for a status bar, read as a value.
struct MqttPublisherState {
  std::string broker;  // "mqtt://host:port"
  std::string prefix;
  bool connected = false;
  std::size_t queued = 0;       // held: waiting or sent and not yet acknowledged
  std::uint64_t dropped = 0;    // lost to a full queue since the start
  std::uint64_t published = 0;  // acknowledged (QoS 1) or written (QoS 0)
  std::string lastError;        // the latest failure, kept after a reconnect; empty: none yet
};

// Publishes what the pipeline produces to an MQTT broker, from a thread of its own. The sink's
// calls copy the event into a bounded queue and return: they never touch the network, so a slow,
// stalled or absent broker costs the pipeline nothing but the dropped messages. The connection is
// made and remade with back-off; on every connect the status ("online", with the dropped count)
// and the anchors are published again. At QoS 1 a message leaves the queue only when the broker
// acknowledges it, so a broken connection resends what was not acknowledged (a subscriber may
// see a message twice, never out of order per tag).
class MqttPublisher final : public OutputSink {
 public:
  explicit MqttPublisher(MqttPublisherOptions options);
  // Says "offline" to the broker when connected and stops; what is still queued is not sent
  // (drain first to wait for it).
  ~MqttPublisher() override;
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  void onLayout(const LayoutEvent& event) override;
  void onLayoutCleared(const LayoutClearedEvent& event) override;
  void onRawPosition(const RawPositionEvent& event) override;
  void onTrackCycle(const TrackCycleEvent& event) override;
  void onDeviceRecord(const DeviceRecordEvent& event) override;
  void onZoneCrossing(const ZoneCrossingEvent& event) override;

  // Positions published from now on are in this frame (none: the survey's); the anchors are
  // published again in it. Any thread.
  void setSiteFrame(std::optional<SiteFrame> frame);
  // Messages handed over from now on carry the wall-clock time of their event ("ts"): this origin
  // plus the event's session time, in microseconds since 1970 UTC. None (the start, and a replay,
  // whose wall clock is not the capture's): "ts" is null. Any thread.
  void setWallClockOrigin(std::optional<std::int64_t> originMicros);
  // Publishes the operator's active alerts on "<prefix>/alerts", retained; an empty payload
  // (no alert holds) takes the retained message away. Any thread.
  void publishAlerts(std::string payload);
  // The devices' names ("name") in messages handed over from now on; the anchors are published
  // again with them. Any thread.
  void setDeviceNames(DeviceNameMap names);

  MqttPublisherState state() const;

  // The CPU time the publisher's own thread has used so far, in seconds (for benchmarks).
  double threadCpuSeconds() const;

  // Waits until everything handed over has been published (acknowledged at QoS 1) or `timeout`
  // has passed; true when nothing is left.
  bool drain(std::chrono::milliseconds timeout);

 private:
  class Worker;
  std::unique_ptr<Worker> worker_;
};

// A publisher for checked settings: the topics go under the settings' prefix, or under
// "velk/<name>" made from the capture's or receiver's name.
std::unique_ptr<MqttPublisher> makeMqttPublisher(
    const MqttSettings& settings, const std::string& captureOrReceiverName,
    std::function<void(const std::string& line)> report = {});

}  // namespace velk
