/*
 * Summarizes one session file on standard output, as text or as a JSON object, and turns a failure
 * to read it into a line on standard error and status 1.
 */
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "core/export/session_summary.h"
#include "core/store/session_file.h"

namespace velk::cli {
namespace {

constexpr const char* kInfoSummary =
    R"(Says what a session file holds: its runs (when each started, its positioning mode, its cycles,
rows and times), the number of cycles, the duration, the first and last cycle's time, the rows
and the devices.

A cycle's time is the arrival of the frame that opened it: the wall clock (UTC) in a live
session, the record time in a replay of a timed capture, the replay's clock for a raw capture.
A session written before cycle times were kept is timed by cycle order, 80 ms per cycle, and the
output says so.)";

constexpr const char* kInfoNotes = R"(The session is only read, as `velk-cli export` reads it.
Exit status: 0 on success, 1 when SESSION is not a velk session or cannot be read, 2 on bad
options.
)";

}  // namespace

int runInfoCommand(const std::vector<std::string>& args) {
  std::string sessionPath;
  bool json = false;
  // `line` keeps hold of the two locals above, and the parse fills them.
  CommandLine line("info", "velk-cli info SESSION [--json]", kInfoSummary);
  line.operand("SESSION", sessionPath, "a session file", "no session given",
               "more than one session given");
  line.flag("--json", json, "one JSON object instead of text (times in microseconds)");
  line.notes(kInfoNotes);
  // A status here means the command line has settled the outcome, and the session is not opened.
  if (const std::optional<int> status = line.parse(args)) return *status;
  try {
    // The summary is complete before anything is printed, so a session that fails to read leaves
    // standard output empty, which matters to a script that parses the JSON.
    const SessionSummary summary = summarizeSession(sessionPath);
    std::cout << (json ? sessionSummaryJson(sessionPath, summary)
                       : sessionSummaryText(sessionPath, summary));
  } catch (const std::exception& error) {
    // Not a session, damaged, or unreadable: each text names the file.
    std::cerr << "velk-cli info: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace velk::cli
