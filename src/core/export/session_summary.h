#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/store/session_axis.h"

namespace velk {

// One recorded run of a session and what it wrote.
struct RunSummary {
  SessionRun run;
  std::int64_t cycles = 0;
  std::int64_t rows = 0;
  std::optional<std::int64_t> firstTimeMicros;
  std::optional<std::int64_t> lastTimeMicros;
};

// A moment of the session's axis and what its time counts.
struct AxisMoment {
  std::int64_t timeMicros = 0;
  // The clock of the run that wrote the cycle; nothing for a cycle timed by cycle order.
  std::optional<RunClock> clock;
};

// What a session holds, told from its time axis and its table (see SessionReader).
struct SessionSummary {
  std::vector<RunSummary> runs;
  std::int64_t cycles = 0;
  std::int64_t estimatedCycles = 0;  // timed by cycle order, 80 ms apart
  std::int64_t rows = 0;
  std::int64_t devices = 0;
  std::optional<AxisMoment> first;  // the first cycle in row order
  std::optional<AxisMoment> last;   // the last
  // The positioning modes of the runs, each once, in run order.
  std::vector<std::string> positioningModes;
};

// Reads the summary of the session at `path` without writing it. Throws NotASessionError,
// DamagedSessionError or DatabaseError.
SessionSummary summarizeSession(const std::filesystem::path& path);

// The summary as lines of text, as `velk-cli info` prints them.
std::string sessionSummaryText(const std::filesystem::path& path, const SessionSummary& summary);
// The summary as one JSON object (times in microseconds), as `velk-cli info --json` prints it.
std::string sessionSummaryJson(const std::filesystem::path& path, const SessionSummary& summary);

}  // namespace velk
