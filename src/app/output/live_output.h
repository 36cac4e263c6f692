#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/status/screen_messages.h"
#include "core/output/live_payloads.h"
#include "core/output/mqtt_options.h"
#include "core/output/mqtt_publisher.h"
#include "core/pipeline/pipeline.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"
#include "core/site/site_frame.h"
#include "link/usb_service.h"

namespace velk {

// What the operator asked of the live output: the options as text, as the command line or the
// settings dialog gives them, and a user and password typed into the dialog, which take the place
// of a credentials file or the environment.
struct LiveOutputRequest {
  MqttOptionText text;
  std::optional<MqttCredentials> typedCredentials;
};

// The application's live output: an MQTT publisher registered as a sink of the pipeline. Its
// topics are named after the receiver, so it starts once a port is connected; it keeps
// publishing across disconnects. Bad settings are one message on screen and leave what runs as
// it was. Messages carry the wall-clock time of their event ("ts"): the loop's clock counts from
// the session's start, so the wall clock when the publisher starts, less the loop's now, is that
// start on the wall clock. Runs on the main loop's thread; must go before the pipeline does.
class LiveOutput {
 public:
  enum class Phase {
    Off,                 // no live output asked for
    WaitingForReceiver,  // settings accepted; starts when a port is connected
    Publishing,          // the publisher runs (connected or trying to)
  };

  LiveOutput(EventLoop& loop, Pipeline& pipeline, USBService& service,
             DiagnosticOutput& diagnostics, ScreenMessages& messages);
  ~LiveOutput();
  LiveOutput(const LiveOutput&) = delete;
  LiveOutput& operator=(const LiveOutput&) = delete;

  // Checks the request and, when it is sound, replaces what runs with it (no URL: output off).
  // When it is not, says why in one line on screen and in the log, keeps what runs, and returns
  // the line.
  std::optional<std::string> configure(const LiveOutputRequest& request,
                                       const EnvironmentLookup& environment = processEnvironment);
  // The request in force; the typed password is kept to publish with, never shown.
  const LiveOutputRequest& request() const { return request_; }

  // Positions leave in this frame from now on (none: the survey's).
  void setSiteFrame(std::optional<SiteFrame> frame);
  // The devices' names the messages carry from now on.
  void setDeviceNames(DeviceNameMap names);
  // The active alerts' body for "<prefix>/alerts" (retained; empty: none holds). Kept, and
  // published when the output starts, if it is not running yet.
  void publishAlerts(std::string payload);
  const std::optional<SiteFrame>& siteFrame() const { return siteFrame_; }

  Phase phase() const;
  // The publisher's figures while it runs.
  std::optional<MqttPublisherState> state() const;

 private:
  void startWhenConnected();
  void stop();

  EventLoop& loop_;
  Pipeline& pipeline_;
  USBService& service_;
  DiagnosticOutput& diagnostics_;
  ScreenMessages& messages_;
  LiveOutputRequest request_;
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
