/*
 * Builds the status lines of a run and decides when one is due. due() joins the states of the
 * port, the survey, the live output and saving into a key, and makes a line when the key has
 * changed or a minute has passed since the last line; last() makes one without that test. Both go
 * through line(), which remembers the time and counters it used, so each line starts the span for
 * the next one's rates.
 */
#include "cli/run_status.h"

#include <cstdio>

namespace velk::cli {
namespace {

std::string portText(const RunFigures& figures) {
  if (figures.connected) return "port " + figures.port + " connected";
  if (figures.lost) return "port " + figures.port + " lost, waiting for it to come back";
  return "port " + figures.port + " not connected, waiting for it";
}

std::string surveyText(const PipelineStatus& status) {
  using Survey = PipelineStatus::Survey;
  switch (status.survey) {
    case Survey::NotArmed:
      return "survey waiting for the first frame";
    case Survey::Armed:
      return "survey due";
    case Survey::Running:
      return "survey running";
    case Survey::Located:
      return "survey located " + std::to_string(status.locatedAnchors) + " anchors";
    case Survey::Failed:
      return "survey failed (" + status.surveyFailure + ")";
  }
  // Reached only for a value outside the enumerators above.
  return "survey";
}

// Also part of the key in due(), so it holds no counters; line() adds those itself.
std::string liveOutputText(const std::optional<MqttPublisherState>& state) {
  if (!state) return "live output off";
  std::string text = "live output " +
                     std::string(state->connected ? "connected to " : "not connected to ") +
                     state->broker;
  return text;
}

// 750 frames in 60,000,000 microseconds give "12.5". A span of zero or less gives "0.0" instead of
// a division by zero.
std::string rate(std::int64_t count, std::int64_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f",
                micros > 0 ? 1e6 * static_cast<double>(count) / static_cast<double>(micros) : 0.0);
  return text;
}

}  // namespace

std::string RunStatusLines::line(const RunFigures& figures, std::int64_t nowMicros) {
  const std::int64_t span = nowMicros - lastMicros_;
  std::string text = portText(figures) + "; " +
                     rate(figures.pipeline.framesPassed - lastFrames_, span) + " frames/s, " +
                     rate(figures.pipeline.rowsStored - lastRows_, span) + " rows/s; " +
                     surveyText(figures.pipeline) + "; " + liveOutputText(figures.liveOutput);
  if (figures.liveOutput) {
    text += " (" + std::to_string(figures.liveOutput->published) + " published, " +
            std::to_string(figures.liveOutput->queued) + " queued, " +
            std::to_string(figures.liveOutput->dropped) + " dropped)";
  }
  if (!figures.pipeline.notSaving.empty()) text += "; NOT SAVING: " + figures.pipeline.notSaving;
  // Updated only after the text has been built, because the rates above need the previous values.
  lastMicros_ = nowMicros;
  lastFrames_ = figures.pipeline.framesPassed;
  lastRows_ = figures.pipeline.rowsStored;
  return text;
}

std::optional<std::string> RunStatusLines::due(const RunFigures& figures, std::int64_t nowMicros) {
  // Rates and message counts stay out of the key: they change all the time and would make a line
  // due at nearly every call.
  const std::string state = portText(figures) + "|" + surveyText(figures.pipeline) + "|" +
                            liveOutputText(figures.liveOutput) + "|" + figures.pipeline.notSaving;
  // state_ is empty before the first call and so equals no key, which makes the first call always
  // return a line.
  if (state_ == state && nowMicros - lastMicros_ < kEveryMicros) return std::nullopt;
  state_ = state;
  return line(figures, nowMicros);
}

std::string RunStatusLines::last(const RunFigures& figures, std::int64_t nowMicros) {
  return line(figures, nowMicros);
}

}  // namespace velk::cli
