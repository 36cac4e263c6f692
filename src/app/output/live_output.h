#pragma once

#include <optional>
#include <string>

#include "app/shell/pipeline_commands.h"
#include "app/shell/screen_view.h"
#include "app/status/screen_messages.h"
#include "core/output/live_payloads.h"
#include "core/output/mqtt_options.h"
#include "core/output/mqtt_publisher.h"
#include "core/runtime/diagnostics.h"
#include "core/site/site_frame.h"

namespace velk {

// What the operator asked of the live output: the options as text, as the command line or the
// settings dialog gives them, and a user and password typed into the dialog, which take the place
// of a credentials file or the environment.
struct LiveOutputRequest {
  MqttOptionText text;
  std::optional<MqttCredentials> typedCredentials;
};

// The application's live output as the screens handle it: the settings are checked here, on the
// screen's thread, and the sound ones handed to the publisher on the pipeline's thread
// (LiveOutputRunner); its phase and figures are read from the view. Bad settings are one message
// on screen and leave what runs as it was.
class LiveOutput {
 public:
  using Phase = LiveOutputPhase;

  LiveOutput(PipelineCommands& commands, const ScreenView& view, DiagnosticOutput& diagnostics,
             ScreenMessages& messages);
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

  Phase phase() const { return view_.liveOutput().phase; }
  // The publisher's figures while it runs.
  std::optional<MqttPublisherState> state() const { return view_.liveOutput().state; }

 private:
  PipelineCommands& commands_;
  const ScreenView& view_;
  DiagnosticOutput& diagnostics_;
  ScreenMessages& messages_;
  LiveOutputRequest request_;
  std::optional<SiteFrame> siteFrame_;
};

}  // namespace velk
