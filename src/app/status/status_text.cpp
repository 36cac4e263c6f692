/*
 * Turns pipeline counters and states into the texts the status bar shows, keeping no state between
 * calls. Two samples first go through ratesBetween, and the rate texts take its optional result,
 * where an empty one becomes dashes. The survey, the live output and the estimates each have a
 * whole and a short wording, so a change to one usually concerns the other.
 */
#include "app/status/status_text.h"

#include <cmath>
#include <cstdio>

namespace velk {
namespace {

std::string rateFigure(double perSecond) {
  char text[32];
  // One decimal below a hundred, where it still says something; whole numbers above.
  std::snprintf(text, sizeof text, perSecond < 100.0 ? "%.1f" : "%.0f", perSecond);
  return text;
}

// A space goes in wherever the digits still to come are a multiple of three: 12345 has three left
// at index 2 and gives "12 345". Index 0 is skipped so that 123456 gets no leading space, and the
// sign is added last so that it is not counted as a digit.
std::string grouped(std::int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

}  // namespace

std::optional<StatusRates> ratesBetween(const StatusSample& earlier, const StatusSample& later) {
  const std::int64_t elapsed = later.nowMicros - earlier.nowMicros;
  // This also keeps the division below from dividing by zero. Unchanged counters pass and give a
  // rate of 0, which is shown as a figure, not a dash.
  if (elapsed <= 0 || later.frames < earlier.frames || later.rows < earlier.rows) {
    return std::nullopt;
  }
  const double seconds = static_cast<double>(elapsed) / 1e6;
  return StatusRates{static_cast<double>(later.frames - earlier.frames) / seconds,
                     static_cast<double>(later.rows - earlier.rows) / seconds};
}

std::string ratesText(const std::optional<StatusRates>& rates) {
  if (!rates) return "\u2013 frames/s \u00B7 \u2013 rows/s";
  return rateFigure(rates->framesPerSecond) + " frames/s \u00B7 " +
         rateFigure(rates->rowsPerSecond) + " rows/s";
}

std::string rowsRateText(const std::optional<StatusRates>& rates) {
  return (rates ? rateFigure(rates->rowsPerSecond) : std::string("\u2013")) + " rows/s";
}

std::string rowsText(std::int64_t rows) {
  return grouped(rows) + (rows == 1 ? " row" : " rows");
}

std::string connectionText(const std::optional<std::string>& connectedPort,
                           const std::optional<std::string>& lostPort,
                           const std::optional<std::string>& awaitedPort) {
  // A connected port wins over the other two. A lost port comes next and is the one named; an
  // awaited port then only adds ", reconnecting".
  if (!connectedPort) {
    if (lostPort) return *lostPort + (awaitedPort ? ": port lost, reconnecting" : ": port lost");
    return awaitedPort ? *awaitedPort + ": waiting for the port" : "not connected";
  }
  return *connectedPort + ": connected";
}

std::optional<std::string> liveOutputText(bool waitingForReceiver,
                                          const std::optional<MqttPublisherState>& state) {
  if (!state) {
    if (waitingForReceiver) return "MQTT waits for a receiver";
    return std::nullopt;
  }
  std::string text = state->connected ? "MQTT connected" : "MQTT not connected";
  // The last error is shown only while disconnected, so one left from earlier does not appear
  // beside "MQTT connected".
  if (!state->connected && !state->lastError.empty()) text += " (" + state->lastError + ")";
  return text + " \u00B7 " + grouped(static_cast<std::int64_t>(state->queued)) + " queued \u00B7 " +
         grouped(static_cast<std::int64_t>(state->dropped)) + " dropped";
}

std::optional<std::string> liveOutputShortText(bool waitingForReceiver,
                                               const std::optional<MqttPublisherState>& state) {
  if (waitingForReceiver) return "MQTT waits for a receiver";
  if (!state) return std::nullopt;
  std::string text = state->connected ? "MQTT connected" : "MQTT not connected";
  // The queue length is left to the whole text; drops appear here only when there are some.
  if (state->dropped > 0)
    text += " \u00B7 " + grouped(static_cast<std::int64_t>(state->dropped)) + " dropped";
  return text;
}

std::string recordingText(const std::optional<std::string>& recordFile) {
  if (!recordFile) return "not recording";
  return "recording to " + *recordFile;
}

std::int64_t secondsUntilSurvey(const PipelineStatus& status) {
  const std::int64_t left = status.surveyDueMicros - status.nowMicros;
  if (left <= 0) return 0;
  // Adding one less than a second rounds up: 8 200 000 microseconds left give 9, and exactly 8 000
  // 000 give 8. The countdown so reaches 0 only when the survey is due.
  return (left + 999'999) / 1'000'000;
}

std::string surveyText(const PipelineStatus& status) {
  using Survey = PipelineStatus::Survey;
  switch (status.survey) {
    case Survey::NotArmed:
      return "waiting for data";
    case Survey::Armed:
      return "survey in " + std::to_string(secondsUntilSurvey(status)) + " s";
    case Survey::Running:
      return "survey running";
    case Survey::Located:
      return std::to_string(status.locatedAnchors) +
             (status.locatedAnchors == 1 ? " anchor located" : " anchors located") +
             (status.layoutSuspectAnchor.empty()
                  ? std::string()
                  : ", " + status.layoutSuspectAnchor + " off its ranges: survey again");
    case Survey::Failed:
      return "survey failed: " + status.surveyFailure;
  }
  // Reached only by a value that matches none of the cases above.
  return {};
}

std::string surveyShortText(const PipelineStatus& status) {
  using Survey = PipelineStatus::Survey;
  if (status.survey == Survey::Failed) return "survey failed";
  if (status.survey == Survey::Located && !status.layoutSuspectAnchor.empty())
    return std::to_string(status.locatedAnchors) + " anchors \u00B7 " + status.layoutSuspectAnchor +
           " off";
  // The remaining states are short enough to share the whole wording.
  return surveyText(status);
}

std::string estimateShortText(const std::vector<std::string>& estimates) {
  if (estimates.empty()) return {};
  if (estimates.size() > 1) return std::to_string(estimates.size()) + " tag heights estimated";
  // "tag B70001 is carried about 1500 mm below the anchors (estimated from its ranges)"
  std::string line = estimates.front();
  // The example becomes "B70001 ≈ 1500 mm below the anchors" in three steps: the bracket is cut
  // off, "tag " is dropped and the middle phrase is replaced. Each step is skipped when its phrase
  // is not found, so a line worded otherwise passes through and still gets the closing
  // "(estimated)".
  if (const auto cut = line.find(" (estimated"); cut != std::string::npos) line.erase(cut);
  if (line.rfind("tag ", 0) == 0) line.erase(0, 4);
  if (const auto about = line.find(" is carried about "); about != std::string::npos)
    line.replace(about, std::string(" is carried about ").size(), " \u2248 ");
  return line + " (estimated)";
}

std::string estimateText(const std::vector<std::string>& estimates) {
  std::string text;
  // The newline goes before each line but the first, so the tooltip has no empty last line.
  for (const std::string& line : estimates) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::string positioningText(const PipelineStatus& status) {
  return status.positioningMode + " positioning";
}

}  // namespace velk
