#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/model/pipeline_status.h"
#include "core/output/mqtt_publisher.h"

namespace velk::cli {

// What a status line of `velk-cli run` says, read at one moment.
struct RunFigures {
  std::string port;
  bool connected = false;
  bool lost = false;  // the port went away and is being looked for
  PipelineStatus pipeline;
  std::optional<MqttPublisherState> liveOutput;  // none without --mqtt
};

// The status lines on standard error: one on every change of the port, the survey or the live
// output, and one a minute otherwise. Rates are taken over the time since the previous line.
class RunStatusLines {
 public:
  static constexpr std::int64_t kEveryMicros = 60'000'000;

  // The line due at `nowMicros` (a steady clock), or nothing.
  std::optional<std::string> due(const RunFigures& figures, std::int64_t nowMicros);
  // The line for the run's end, whatever is due.
  std::string last(const RunFigures& figures, std::int64_t nowMicros);

 private:
  std::string line(const RunFigures& figures, std::int64_t nowMicros);

  std::optional<std::string> state_;  // the port, survey and live output of the last line
  std::int64_t lastMicros_ = 0;
  std::int64_t lastFrames_ = 0;
  std::int64_t lastRows_ = 0;
};

}  // namespace velk::cli
