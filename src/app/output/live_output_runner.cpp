/*
 * Runs an MQTT publisher as a sink of the pipeline once there are both settings and a connected
 * port. Each link notification and each `apply` tries to start it, and the attempt does nothing
 * while a publisher exists. Frame, names and alerts are stored as well as passed to a running
 * publisher, so one created later begins with the latest values.
 */
#include "app/output/live_output_runner.h"

#include <chrono>
#include <utility>

namespace velk {

LiveOutputRunner::LiveOutputRunner(EventLoop& loop, Pipeline& pipeline, ReceiverLink& link,
                                   DiagnosticOutput& diagnostics, ScreenMessages& messages)
    : loop_(loop),
      pipeline_(pipeline),
      link_(link),
      diagnostics_(diagnostics),
      messages_(messages) {
  serviceObserver_ = link_.addObserver([this] { startWhenConnected(); });
}

LiveOutputRunner::~LiveOutputRunner() {
  link_.removeObserver(serviceObserver_);
  stop();
}

void LiveOutputRunner::apply(std::optional<MqttSettings> settings) {
  // The old publisher has to go first: while one exists, `startWhenConnected` returns at once and
  // the new settings would not take effect.
  stop();
  settings_ = std::move(settings);
  if (!settings_) {
    messages_.post("Live output off.");
    return;
  }
  startWhenConnected();
  if (!publisher_) {
    messages_.post("Live output to " + settings_->brokerText() +
                   " starts when a receiver is connected.");
  }
}

void LiveOutputRunner::setSiteFrame(std::optional<SiteFrame> frame) {
  siteFrame_ = frame;
  if (publisher_) publisher_->setSiteFrame(frame);
}

void LiveOutputRunner::setDeviceNames(DeviceNameMap names) {
  names_ = std::move(names);
  if (publisher_) publisher_->setDeviceNames(names_);
}

void LiveOutputRunner::publishAlerts(std::string payload) {
  alertsPayload_ = std::move(payload);
  if (publisher_) publisher_->publishAlerts(alertsPayload_);
}

LiveOutputFigures LiveOutputRunner::figures() const {
  // The publisher is asked first because `settings_` stays set while it runs; settings alone mean
  // waiting.
  if (publisher_) return {LiveOutputPhase::Publishing, publisher_->state()};
  return {settings_ ? LiveOutputPhase::WaitingForReceiver : LiveOutputPhase::Off, std::nullopt};
}

void LiveOutputRunner::startWhenConnected() {
  if (publisher_ || !settings_ || !link_.portLabel() || !link_.lastPort()) return;
  std::weak_ptr<int> alive = alive_;
  // `loop` is captured by itself so that posting a line does not read a member through `this`; the
  // posted task checks `alive` before it does.
  auto report = [this, alive, &loop = loop_](const std::string& line) {
    // On the publisher's thread: the loop's thread writes the line.
    loop.post([this, alive, line] {
      if (alive.expired()) return;
      diagnostics_.writeLine(line);
      messages_.post(line);
    });
  };
  publisher_ = makeMqttPublisher(*settings_, link_.lastPort()->name(), std::move(report));
  publisher_->setSiteFrame(siteFrame_);
  publisher_->setDeviceNames(names_);
  // Messages carry the wall-clock time of their event ("ts"): the loop's clock counts from the
  // session's start, so the wall clock now, less the loop's now, is that start on the wall clock.
  const auto wallNow = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // With the wall clock at 50,000,000 µs and the loop at 2,000,000 µs, the origin is 48,000,000
  // µs.
  publisher_->setWallClockOrigin(wallNow.count() - loop_.now().count());
  if (!alertsPayload_.empty()) publisher_->publishAlerts(alertsPayload_);
  // Added only after frame, names and clock origin are set, so no pipeline event reaches the
  // publisher without them.
  pipeline_.addSink(publisher_.get());
  // What was located before the output started is published too.
  if (const auto layout = pipeline_.layout()) {
    publisher_->onLayout(LayoutEvent{loop_.now().count(), layout->locatedInSurveyOrder()});
  }
}

void LiveOutputRunner::stop() {
  if (!publisher_) return;
  // The pipeline holds a bare pointer, so the sink is removed before the publisher is destroyed.
  pipeline_.removeSink(publisher_.get());
  publisher_.reset();
}

}  // namespace velk
