#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/stop_signals.h"
#include "core/export/replacing_file.h"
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
Exit status: 0 on success (also when there are no events), 1 when SESSION is not a velk session
or cannot be read, or OUT cannot be written, 2 on bad options, 128 + the signal's number when
SIGTERM, SIGINT or SIGHUP came while OUT was written (OUT is then as it was).
)";

std::string wallText(const StoredZoneEvent& event) {
  return event.wallMicros ? isoUtcText(*event.wallMicros) : std::string();
}

std::string csvOf(const std::vector<StoredZoneEvent>& events) {
  std::string text = "tag,zone,event,cycle,period,time_s,wall_time\r\n";
  for (const StoredZoneEvent& event : events) {
    // Zone names are the operator's: quoted, with quotes doubled.
    std::string zone = "\"";
    for (const char c : event.zone) zone += c == '"' ? std::string("\"\"") : std::string(1, c);
    zone += "\"";
    text += event.tag + "," + zone + "," + event.event + "," + std::to_string(event.cycleId) + "," +
            std::to_string(event.periodId) + "," + secondsText(event.sessionTimeMicros) + "," +
            wallText(event) + "\r\n";
  }
  return text;
}

}  // namespace

int runEventsCommand(const std::vector<std::string>& args) {
  std::string sessionPath;
  std::string csvPath;
  CommandLine line("events", "velk-cli events SESSION [--csv OUT]", kEventsSummary);
  line.operand("SESSION", sessionPath, "a session file", "no session given",
               "more than one session given");
  line.fileOption("--csv", "OUT", csvPath,
                  "write them to OUT as CSV instead (a header line, then one line per event)");
  line.notes(kEventsNotes);
  if (const std::optional<int> status = line.parse(args)) return *status;
  try {
    const std::vector<StoredZoneEvent> events = SessionReader(sessionPath).zoneEvents();
    if (!csvPath.empty()) {
      const StopSignals stopSignals;  // the temporary file beside OUT goes, whatever comes
      ReplacingFile file(csvPath);
      file.write(csvOf(events));
      if (const int signal = StopSignals::stopSignal()) return stoppedStatus(signal);
      file.commit();
      std::cout << "velk-cli events: " << events.size() << " events written to " << csvPath << "\n";
      return 0;
    }
    for (const StoredZoneEvent& event : events) {
      std::cout << event.tag << " " << event.event << " \"" << event.zone << "\" at cycle "
                << event.cycleId << " period " << event.periodId << ", "
                << secondsText(event.sessionTimeMicros) << " s";
      if (event.wallMicros) std::cout << " (" << wallText(event) << ")";
      std::cout << "\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "velk-cli events: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace velk::cli
