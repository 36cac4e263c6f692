#pragma once

#include <memory>
#include <optional>

#include "app/shell/screen_view.h"
#include "app/status/screen_messages.h"
#include "core/output/mqtt_publisher.h"
#include "core/output/mqtt_settings.h"
#include "core/pipeline/pipeline.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"
#include "core/site/site_frame.h"
#include "link/receiver_link.h"

namespace velk {

// The live output's publisher, on the pipeline's thread: an MQTT publisher registered as a sink
// of the pipeline. Its topics are named after the receiver, so it starts once a port is
// connected; it keeps publishing across disconnects. Must go before the pipeline does.
class LiveOutputRunner {
 public:
  // `loop` is the pipeline's: the publisher's lines are written there.
  LiveOutputRunner(EventLoop& loop, Pipeline& pipeline, ReceiverLink& link,
                   DiagnosticOutput& diagnostics, ScreenMessages& messages);
  ~LiveOutputRunner();
  LiveOutputRunner(const LiveOutputRunner&) = delete;
  LiveOutputRunner& operator=(const LiveOutputRunner&) = delete;

  // Replaces what runs with these settings (none: output off), and says so on screen.
  void apply(std::optional<MqttSettings> settings);
  // Positions leave in this frame from now on (none: the survey's).
  void setSiteFrame(std::optional<SiteFrame> frame);
  // The devices' names the messages carry from now on.
  void setDeviceNames(DeviceNameMap names);
  // The active alerts' body for "<prefix>/alerts" (retained; empty: none holds). Kept, and
  // published when the output starts, if it is not running yet.
  void publishAlerts(std::string payload);
  LiveOutputFigures figures() const;

 private:
  void startWhenConnected();
  void stop();

  EventLoop& loop_;
  Pipeline& pipeline_;
  ReceiverLink& link_;
  DiagnosticOutput& diagnostics_;
  ScreenMessages& messages_;
  std::optional<MqttSettings> settings_;  // accepted, not yet or already started
  std::optional<SiteFrame> siteFrame_;
  DeviceNameMap names_;
  std::string alertsPayload_;
  std::unique_ptr<MqttPublisher> publisher_;
  Observable::ObserverId serviceObserver_ = 0;
  // The publisher reports from its own thread; its lines are handed to the loop, and dropped
  // there once this object is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velk
