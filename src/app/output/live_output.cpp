/*
 * Turns a request into checked MQTT settings and forwards them, like the frame, names and alerts,
 * through the pipeline commands. `configure` resolves first and returns on an error, so a rejected
 * request is neither kept as the one in force, remembered nor applied. Only the site frame is also
 * kept here, for `siteFrame()` to read back.
 */
#include "app/output/live_output.h"

#include "app/output/remembered_live_output.h"

#include "app/output/settings_wording.h"

namespace velk {

LiveOutput::LiveOutput(PipelineCommands& commands, const ScreenView& view,
                       DiagnosticOutput& diagnostics, ScreenMessages& messages)
    : commands_(commands), view_(view), diagnostics_(diagnostics), messages_(messages) {}

std::optional<std::string> LiveOutput::configure(const LiveOutputRequest& request,
                                                 const EnvironmentLookup& environment) {
  MqttOptionText text = request.text;
  EnvironmentLookup lookup = environment;
  if (request.typedCredentials) {
    // Typed credentials win over a file and the environment.
    text.credentialsFile.reset();
    lookup = [](const char*) { return std::optional<std::string>(); };
  }
  MqttSettingsResult resolved = resolveMqttSettings(text, lookup);
  if (!resolved.error.empty()) {
    const std::string line = "live output not changed: " + inSettingsWords(resolved.error);
    diagnostics_.writeLine(line);
    messages_.post(line);
    return line;
  }
  // The typed user and password join the settings only after the check, so they are never in
  // `text`, which is remembered below.
  if (resolved.settings && request.typedCredentials) {
    resolved.settings->credentials = request.typedCredentials;
  }
  request_ = request;
  // What is kept for the next start never holds a typed password (see rememberLiveOutput).
  rememberLiveOutput(text);
  // Settings that are empty without an error are passed on too: they turn the output off.
  commands_.applyLiveOutput(std::move(resolved.settings));
  return std::nullopt;
}

void LiveOutput::setSiteFrame(std::optional<SiteFrame> frame) {
  siteFrame_ = frame;
  commands_.setLiveOutputSiteFrame(std::move(frame));
}

void LiveOutput::publishAlerts(std::string payload) {
  commands_.publishLiveAlerts(std::move(payload));
}

void LiveOutput::setDeviceNames(DeviceNameMap names) {
  commands_.setLiveOutputDeviceNames(std::move(names));
}

}  // namespace velk
