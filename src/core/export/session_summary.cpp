/*
 * Gathers a session's totals, runs and end points through one SessionReader, then renders them as
 * lines of text or as one JSON object. The renderers work from the summary alone and use the path
 * only as a label. Times stay in microseconds until a renderer formats them, and each moment
 * carries its clock so that recorded and estimated times can be told apart.
 */
#include "core/export/session_summary.h"

#include <algorithm>
#include <map>

#include "core/json/json_writer.h"
#include "core/store/session_reader.h"

namespace velk {
namespace {

std::string momentText(const AxisMoment& moment) {
  // Without a clock the time comes from cycle order or from a cycle whose run is not recorded.
  // Only a wall-clock time is a date; the others are printed as seconds.
  if (!moment.clock) return secondsText(moment.timeMicros) + " s (cycle order)";
  switch (*moment.clock) {
    case RunClock::Wall:
      return isoUtcText(moment.timeMicros);
    case RunClock::Record:
      return secondsText(moment.timeMicros) + " s (record time)";
    case RunClock::Virtual:
      return secondsText(moment.timeMicros) + " s (replay clock)";
  }
  return secondsText(moment.timeMicros) + " s";
}

// Measures from the first to the last cycle in row order, not from the smallest to the largest
// time: 2,000,000 and 5,500,000 give 3,500,000. A session without cycles gives 0.
std::int64_t durationOf(const SessionSummary& summary) {
  if (!summary.first || !summary.last) return 0;
  return summary.last->timeMicros - summary.first->timeMicros;
}

void momentJson(JsonWriter& json, const char* name, const std::optional<AxisMoment>& moment) {
  json.key(name);
  if (!moment) {
    json.null();
    return;
  }
  json.beginObject().key("time_us").integer(moment->timeMicros).key("clock");
  if (moment->clock) {
    json.string(runClockName(*moment->clock));
  } else {
    json.string("cycle order");
  }
  // An empty optional never equals a value, so a moment timed by cycle order gets no "utc" key.
  if (moment->clock == RunClock::Wall) json.key("utc").string(isoUtcText(moment->timeMicros));
  json.endObject();
}

}  // namespace

SessionSummary summarizeSession(const std::filesystem::path& path) {
  SessionReader reader(path);
  SessionSummary summary;
  summary.rows = reader.rowCount();
  summary.devices = reader.deviceCount();
  const std::vector<SessionRun> runs = reader.runs();
  const std::vector<AxisCycle> axis = reader.timeAxis();
  // Maps a run's number to its position in summary.runs. Positions stay valid while the vector
  // grows, where pointers to its elements might not.
  std::map<std::int64_t, std::size_t> runIndex;
  for (const SessionRun& run : runs) {
    runIndex[run.run] = summary.runs.size();
    summary.runs.push_back(RunSummary{run, 0, 0, std::nullopt, std::nullopt});
    // The linear search keeps the modes in order of first appearance: A, B, A gives A, B.
    if (std::find(summary.positioningModes.begin(), summary.positioningModes.end(),
                  run.positioning) == summary.positioningModes.end())
      summary.positioningModes.push_back(run.positioning);
  }
  auto momentOf = [&](const AxisCycle& cycle) {
    AxisMoment moment{cycle.timeMicros, std::nullopt};
    const auto found = runIndex.find(cycle.run);
    if (!cycle.estimated && found != runIndex.end())
      moment.clock = summary.runs[found->second].run.clock;
    return moment;
  };
  for (const AxisCycle& cycle : axis) {
    ++summary.cycles;
    if (cycle.estimated) ++summary.estimatedCycles;
    const auto found = runIndex.find(cycle.run);
    // These cycles count towards the session's totals but towards no run, so the runs' cycles can
    // add up to less than summary.cycles.
    if (cycle.estimated || found == runIndex.end()) continue;
    RunSummary& run = summary.runs[found->second];
    ++run.cycles;
    // Both row ids are inclusive: 101 to 108 makes 8 rows. The count takes the ids within a cycle
    // to be without gaps, whereas summary.rows comes from the reader.
    run.rows += cycle.lastRowId - cycle.firstRowId + 1;
    // The first time is set once and the last is overwritten by each cycle, so both follow axis
    // order.
    if (!run.firstTimeMicros) run.firstTimeMicros = cycle.timeMicros;
    run.lastTimeMicros = cycle.timeMicros;
  }
  // front() and back() need a non-empty axis; otherwise both moments stay unset and are rendered
  // as "none" or null.
  if (!axis.empty()) {
    summary.first = momentOf(axis.front());
    summary.last = momentOf(axis.back());
  }
  return summary;
}

std::string sessionSummaryText(const std::filesystem::path& path, const SessionSummary& summary) {
  std::string text = "session: " + path.string() + "\n";
  if (summary.runs.empty()) {
    text += "runs: none recorded (written before runs and cycle times were kept)\n";
  } else {
    text += "runs: " + std::to_string(summary.runs.size()) + "\n";
  }
  for (const RunSummary& run : summary.runs) {
    text += "  run " + std::to_string(run.run.run) + ": started " +
            isoUtcText(run.run.startedMicros) + ", positioning " + run.run.positioning + ", " +
            std::to_string(run.cycles) + " cycles, " + std::to_string(run.rows) + " rows";
    if (!run.run.heights.empty()) text += ", heights " + run.run.heights;
    // Both are unset for a run without a cycle of recorded time, and the range is then left out.
    // Only recorded times reach these fields, so the run's own clock applies to both.
    if (run.firstTimeMicros && run.lastTimeMicros) {
      const RunClock clock = run.run.clock;
      text += ", " + momentText({*run.firstTimeMicros, clock}) + " to " +
              momentText({*run.lastTimeMicros, clock});
    }
    text += "\n";
  }
  text += "cycles: " + std::to_string(summary.cycles) + "\n";
  if (summary.estimatedCycles > 0) {
    text += "time axis: " + std::to_string(summary.estimatedCycles) + " of " +
            std::to_string(summary.cycles) +
            " cycles timed by cycle order, 80 ms apart (written before cycle times were kept)\n";
  }
  text += "duration: " + secondsText(durationOf(summary)) + " s\n";
  text += "first: " + (summary.first ? momentText(*summary.first) : std::string("none")) + "\n";
  text += "last: " + (summary.last ? momentText(*summary.last) : std::string("none")) + "\n";
  text += "rows: " + std::to_string(summary.rows) + "\n";
  text += "devices: " + std::to_string(summary.devices) + "\n";
  std::string modes;
  for (const std::string& mode : summary.positioningModes)
    modes += (modes.empty() ? "" : ", ") + mode;
  text += "positioning: " + (modes.empty() ? std::string("not recorded") : modes) + "\n";
  return text;
}

std::string sessionSummaryJson(const std::filesystem::path& path, const SessionSummary& summary) {
  JsonWriter json;
  json.beginObject().key("session").string(path.string());
  json.key("runs").beginArray();
  for (const RunSummary& run : summary.runs) {
    json.beginObject()
        .key("run")
        .integer(run.run.run)
        .key("started_us")
        .integer(run.run.startedMicros)
        .key("started")
        .string(isoUtcText(run.run.startedMicros))
        .key("clock")
        .string(runClockName(run.run.clock))
        .key("positioning")
        .string(run.run.positioning);
    // The heights as recorded (the heights file's JSON, as a string); null when none were given.
    json.key("heights");
    // Either branch writes the value that the key just written needs, so every run object has the
    // same keys, with null for what is absent.
    run.run.heights.empty() ? json.null() : json.string(run.run.heights);
    json.key("cycles").integer(run.cycles).key("rows").integer(run.rows);
    json.key("first_time_us");
    run.firstTimeMicros ? json.integer(*run.firstTimeMicros) : json.null();
    json.key("last_time_us");
    run.lastTimeMicros ? json.integer(*run.lastTimeMicros) : json.null();
    json.endObject();
  }
  json.endArray();
  json.key("cycles").integer(summary.cycles);
  json.key("estimated_cycles").integer(summary.estimatedCycles);
  json.key("duration_us").integer(durationOf(summary));
  momentJson(json, "first", summary.first);
  momentJson(json, "last", summary.last);
  json.key("rows").integer(summary.rows);
  json.key("devices").integer(summary.devices);
  json.key("positioning").beginArray();
  for (const std::string& mode : summary.positioningModes) json.string(mode);
  json.endArray();
  json.endObject();
  return json.text() + "\n";
}

}  // namespace velk
