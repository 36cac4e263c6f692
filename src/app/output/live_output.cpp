#include "app/output/live_output.h"

#include "app/output/settings_wording.h"

#include <chrono>

namespace velk {

LiveOutput::LiveOutput(EventLoop& loop, Pipeline& pipeline, USBService& service,
                       DiagnosticOutput& diagnostics, ScreenMessages& messages)
    : loop_(loop),
      pipeline_(pipeline),
      service_(service),
      diagnostics_(diagnostics),
      messages_(messages) {
  serviceObserver_ = service_.addObserver([this] { startWhenConnected(); });
}

LiveOutput::~LiveOutput() {
  service_.removeObserver(serviceObserver_);
  stop();
}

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
  if (resolved.settings && request.typedCredentials) {
    resolved.settings->credentials = request.typedCredentials;
  }
  stop();
  request_ = request;
  settings_ = resolved.settings;
  if (!settings_) {
    messages_.post("Live output off.");
    return std::nullopt;
  }
  startWhenConnected();
  if (!publisher_) {
    messages_.post("Live output to " + settings_->brokerText() +
                   " starts when a receiver is connected.");
  }
  return std::nullopt;
}

void LiveOutput::setSiteFrame(std::optional<SiteFrame> frame) {
  siteFrame_ = frame;
  if (publisher_) publisher_->setSiteFrame(frame);
}

void LiveOutput::publishAlerts(std::string payload) {
  alertsPayload_ = std::move(payload);
  if (publisher_) publisher_->publishAlerts(alertsPayload_);
}

void LiveOutput::setDeviceNames(DeviceNameMap names) {
  names_ = std::move(names);
  if (publisher_) publisher_->setDeviceNames(names_);
}

LiveOutput::Phase LiveOutput::phase() const {
  if (publisher_) return Phase::Publishing;
  return settings_ ? Phase::WaitingForReceiver : Phase::Off;
}

std::optional<MqttPublisherState> LiveOutput::state() const {
  if (!publisher_) return std::nullopt;
  return publisher_->state();
}

void LiveOutput::startWhenConnected() {
  if (publisher_ || !settings_ || !service_.portLabel || !service_.port) return;
  std::weak_ptr<int> alive = alive_;
  auto report = [this, alive, &loop = loop_](const std::string& line) {
    // On the publisher's thread: the loop's thread writes the line.
    loop.post([this, alive, line] {
      if (alive.expired()) return;
      diagnostics_.writeLine(line);
      messages_.post(line);
    });
  };
  publisher_ = makeMqttPublisher(*settings_, service_.port->name(), std::move(report));
  publisher_->setSiteFrame(siteFrame_);
  publisher_->setDeviceNames(names_);
  const auto wallNow = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  publisher_->setWallClockOrigin(wallNow.count() - loop_.now().count());
  if (!alertsPayload_.empty()) publisher_->publishAlerts(alertsPayload_);
  pipeline_.addSink(publisher_.get());
  // What was located before the output started is published too.
  if (const auto layout = pipeline_.layout()) {
    publisher_->onLayout(LayoutEvent{loop_.now().count(), layout->locatedInSurveyOrder()});
  }
}

void LiveOutput::stop() {
  if (!publisher_) return;
  pipeline_.removeSink(publisher_.get());
  publisher_.reset();
}

}  // namespace velk
