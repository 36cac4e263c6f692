#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/usage_error.h"
#include "core/export/session_summary.h"
#include "core/store/session_file.h"

namespace velk::cli {
namespace {

constexpr const char* kInfoHelp =
    R"(usage: velk-cli info SESSION [--json]

Says what a session file holds: its runs (when each started, its positioning mode, its cycles,
rows and times), the number of cycles, the duration, the first and last cycle's time, the rows
and the devices.

A cycle's time is the arrival of the frame that opened it: the wall clock (UTC) in a live
session, the record time in a replay of a timed capture, the replay's clock for a raw capture.
A session written before cycle times were kept is timed by cycle order, 80 ms per cycle, and the
output says so.

  --json      one JSON object instead of text (times in microseconds)

The session is only read, as `velk-cli export` reads it.
Exit status: 0 on success, 1 when SESSION is not a velk session or cannot be read, 2 on bad
options.
)";

int usageError(const std::string& message) {
  return commandUsageError("info", message);
}

}  // namespace

int runInfoCommand(const std::vector<std::string>& args) {
  std::string sessionPath;
  bool json = false;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::cout << kInfoHelp;
      return 0;
    } else if (arg == "--json") {
      json = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (sessionPath.empty()) {
      sessionPath = arg;
    } else {
      return usageError("more than one session given");
    }
  }
  if (sessionPath.empty()) return usageError("no session given");
  try {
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
