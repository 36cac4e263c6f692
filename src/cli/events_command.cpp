/*
 * Reads a session's zone events and prints them as text, CSV or JSON. The options and the output
 * target are checked first, then all events are loaded, and only then is any output made. CSV goes
 * through DataOutput, so a file is replaced only at commit(), after a last look for a stop signal.
 * Text and JSON go straight to standard output.
 */
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/data_output.h"
#include "cli/session_paths.h"
#include "cli/stop_signals.h"
#include "cli/usage_error.h"
#include "core/export/csv_writer.h"
#include "core/export/output_paths.h"
#include "core/export/replacing_file.h"
#include "core/json/json_writer.h"
#include "core/store/session_axis.h"
#include "core/store/session_reader.h"

namespace velk::cli {
namespace {

constexpr const char* kEventsSummary =
    R"(Lists the zone events a session recorded: a tag entering or leaving a zone (see `velk-cli
replay --zones` and the desktop application's zones), one per line, in the order they were
recorded: tag, zone, event (enter or leave), cycle id, period, session time in seconds, and the
wall-clock time (UTC) where the session has one (a live session; replays have none).)";

constexpr const char* kEventsNotes = R"(The session is only read, as `velk-cli export` reads it.
OUT is written to a new file renamed into place; it is never SESSION or its -wal or -shm, a
named pipe (FIFO), a device, a socket, a directory, a velk session or an SQLite database another
process has open: each is refused with exit 2 before anything is written.
Exit status: 0 on success (also when there are no events), 1 when SESSION is not a velk session
or cannot be read, or OUT cannot be written, 2 on bad options (also an OUT refused as above),
128 + the signal's number when SIGTERM, SIGINT or SIGHUP came while OUT was written (OUT is then
as it was).
)";

// Empty when the event has no wall-clock time: CSV then gets an empty field, while the JSON and
// text outputs test for the missing time themselves.
std::string wallText(const StoredZoneEvent& event) {
  return event.wallMicros ? isoUtcText(*event.wallMicros) : std::string();
}

std::string csvOf(const std::vector<StoredZoneEvent>& events) {
  // The measurement table's dialect: a field quoted only when it must be.
  CsvTextWriter csv;
  // The header's order must match the fields added for each event below; nothing else ties them
  // together.
  csv.addLine({"tag", "zone", "event", "cycle", "period", "time_s", "wall_time"});
  for (const StoredZoneEvent& event : events) {
    csv.addLine({event.tag, event.zone, event.event, std::to_string(event.cycleId),
                 std::to_string(event.periodId), secondsText(event.sessionTimeMicros),
                 wallText(event)});
  }
  return csv.release();
}

std::string jsonOf(const std::vector<StoredZoneEvent>& events) {
  JsonWriter json;
  json.beginArray();
  for (const StoredZoneEvent& event : events) {
    json.beginObject();
    json.key("tag").string(event.tag);
    json.key("zone").string(event.zone);
    json.key("event").string(event.event);
    json.key("cycle").integer(event.cycleId);
    json.key("period").integer(event.periodId);
    // Uses the same secondsText() as the CSV, so both formats carry the same digits, here as a
    // number rather than a string.
    json.key("time_s").decimal(secondsText(event.sessionTimeMicros));
    // The key is written for each event, with null when there is no wall time, so that all objects
    // have the same keys.
    json.key("wall_time");
    if (event.wallMicros) {
      json.string(wallText(event));
    } else {
      json.null();
    }
    json.endObject();
  }
  json.endArray();
  return json.text() + "\n";
}

}  // namespace

// Problems with the options or with OUT return through commandUsageError() before the session is
// opened; failures after that are exceptions and give status 1.
int runEventsCommand(const std::vector<std::string>& args) {
  std::string sessionPath;
  std::string csvPath;
  bool json = false;
  CommandLine line("events", "velk-cli events SESSION [--csv OUT | --json]", kEventsSummary);
  line.operand("SESSION", sessionPath, "a session file", "no session given",
               "more than one session given");
  line.fileOption("--csv", "OUT", csvPath,
                  "write them to OUT as CSV instead (a header line, then one line per event, in "
                  "the measurement table's dialect); \"-\" for standard output");
  line.flag("--json", json,
            "one JSON array instead of text: per event {\"tag\", \"zone\", \"event\", "
            "\"cycle\", \"period\", \"time_s\", \"wall_time\"} (null in a replay)");
  line.notes(kEventsNotes);
  if (const std::optional<int> status = line.parse(args)) return *status;
  // Needed because the CSV branch comes first below and would silently ignore --json.
  if (json && !csvPath.empty())
    return commandUsageError("events", "--csv and --json cannot be used together");
  // Both checks come before any reading, so a refused OUT is left untouched and no work is wasted.
  // "-" names no file and skips them.
  if (!csvPath.empty() && !isStdStream(csvPath)) {
    if (const auto reason = csvClobbersInput(csvPath, std::filesystem::path(sessionPath), {}))
      return commandUsageError("events", "--csv " + csvPath + " " + *reason);
    if (const auto reason = outputRefusal(csvPath))
      return commandUsageError("events", "--csv " + csvPath + " " + *reason);
  }
  try {
    // The reader is a temporary that is gone after this statement, so the session is no longer
    // held by it while the output is written.
    const std::vector<StoredZoneEvent> events = SessionReader(sessionPath).zoneEvents();
    if (!csvPath.empty()) {
      const StopSignals stopSignals;  // the temporary file beside OUT goes, whatever comes
      // Declared after the signal guard and so destroyed before it: an abandoned output is cleaned
      // up while the guard is still in place. OUT is checked again here, and a failure now gives
      // status 1 instead of 2.
      DataOutput out(csvPath);
      // The whole table is built in memory and written in one call, so the signal test below comes
      // once, after all the text.
      out.write(csvOf(events));
      // Returning here skips commit(), so OUT keeps its old content; SIGINT, number 2, gives
      // status 130. With "-" the text has already been handed to standard output.
      if (const int signal = StopSignals::stopSignal()) return stoppedStatus(signal);
      out.commit();
      // With "-" standard output carries the CSV itself, and this line would end up in the data.
      if (!out.toStdout()) {
        std::cout << "velk-cli events: " << events.size() << " events written to " << csvPath
                  << "\n";
      }
      return 0;
    }
    if (json) {
      // A session without events gives an empty array here, a lone header line as CSV and no
      // output at all as text; each ends with status 0.
      std::cout << jsonOf(events);
      return 0;
    }
    // The event word is printed as stored and the zone is quoted, since its name may contain
    // spaces: B1 enter "bay 1" at cycle 7 period 2, and so on.
    for (const StoredZoneEvent& event : events) {
      std::cout << event.tag << " " << event.event << " \"" << event.zone << "\" at cycle "
                << event.cycleId << " period " << event.periodId << ", "
                << secondsText(event.sessionTimeMicros) << " s";
      if (event.wallMicros) std::cout << " (" << wallText(event) << ")";
      std::cout << "\n";
    }
  } catch (const std::exception& error) {
    // Catches failures of the reader and of the output alike; the error's own text has to tell
    // which it was.
    std::cerr << "velk-cli events: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace velk::cli
