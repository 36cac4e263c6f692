#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/pipeline_status.h"
#include "core/output/mqtt_publisher.h"

namespace velk {

// The counters the status bar turns into rates, read at one moment of the session clock.
struct StatusSample {
  std::int64_t nowMicros = 0;
  std::int64_t frames = 0;
  std::int64_t rows = 0;
  static StatusSample of(const PipelineStatus& status) {
    return {status.nowMicros, status.framesPassed, status.rowsStored};
  }
};

struct StatusRates {
  double framesPerSecond = 0.0;
  double rowsPerSecond = 0.0;
};

// Rates between two samples; nothing when no time passed between them or a counter went back
// (a new session started), since neither gives a rate that means anything.
std::optional<StatusRates> ratesBetween(const StatusSample& earlier, const StatusSample& later);

// "12.5 frames/s · 200 rows/s"; dashes while no rate is known.
std::string ratesText(const std::optional<StatusRates>& rates);
// The bar's short form, its key figure only: "200 rows/s" ("– rows/s" while none is known).
std::string rowsRateText(const std::optional<StatusRates>& rates);
// "1 row", "12 345 rows".
std::string rowsText(std::int64_t rows);
// "velk-demo: connected", "/dev/ttyUSB0: port lost" (not connected since it failed; with
// ", reconnecting" while it is tried again), "/dev/ttyACM0: waiting for the port" (to be
// connected when it opens) or "not connected".
std::string connectionText(const std::optional<std::string>& connectedPort,
                           const std::optional<std::string>& lostPort = std::nullopt,
                           const std::optional<std::string>& awaitedPort = std::nullopt);
// The live output's figures: "MQTT connected · 3 queued · 0 dropped", or while it is not
// connected "MQTT not connected (WHY) · …"; "MQTT waits for a receiver" before it starts.
// Nothing when there is no live output.
std::optional<std::string> liveOutputText(bool waitingForReceiver,
                                          const std::optional<MqttPublisherState>& state);
// The bar's short form: "MQTT connected", "MQTT not connected", "MQTT waits for a receiver", with
// " · N dropped" once any was dropped.
std::optional<std::string> liveOutputShortText(bool waitingForReceiver,
                                               const std::optional<MqttPublisherState>& state);
// "recording to FILE" or "not recording".
std::string recordingText(const std::optional<std::string>& recordFile);
// The survey's progress: "waiting for data", "survey in 9 s", "survey running",
// "6 anchors located", "survey failed: WHY".
// A located layout that disagrees with its ranges adds the anchor to blame:
// "6 anchors located, 0A1BFF off its ranges: survey again".
std::string surveyText(const PipelineStatus& status);
// The bar's short form of the survey's progress: as surveyText, but a layout that disagrees
// reads "12 anchors · 0A1BFF off" and a failure "survey failed" (the whole in the details).
std::string surveyShortText(const PipelineStatus& status);
// The positioning mode of the run: "specified positioning", "robust positioning".
std::string positioningText(const PipelineStatus& status);
// What the robust positioning estimated for want of heights, short for the bar ("B70001 ≈
// 1500 mm below the anchors (estimated)"; "3 tag heights estimated") and whole, a line each.
// Empty for none.
std::string estimateShortText(const std::vector<std::string>& estimates);
std::string estimateText(const std::vector<std::string>& estimates);
// Whole seconds until the survey is due, rounded up, never below zero.
std::int64_t secondsUntilSurvey(const PipelineStatus& status);

}  // namespace velk
