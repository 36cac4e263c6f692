#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "core/export/replacing_file.h"
#include "core/export/session_csv_export.h"
#include "core/store/session_file.h"

namespace velk::cli {
namespace {

constexpr const char* kExportHelp =
    R"(usage: velk-cli export SESSION --csv OUT

Writes the measurement table of a session file to OUT as CSV, exactly as the desktop export and
`velk-cli replay` write it.

  SESSION     a session file, as the desktop app keeps one per run and `velk-cli replay
              --session` leaves behind; also one whose writer was killed or is still running
              (the export shows the table as it was when the export started)
  --csv OUT   the CSV file to write

Rows are read and written in batches, so memory stays bounded whatever the table's size. OUT is
written to a temporary file beside it and renamed into place once complete, so a failed export
leaves an older OUT as it was. Diagnostic lines go to standard output.
Exit status: 0 on success (an empty session writes no file), 1 when SESSION is not a velk
session or OUT cannot be written, 2 on bad options.
)";

int usageError(const std::string& message) {
  std::cerr << "velk-cli export: " << message << "\n(see velk-cli export --help)\n";
  return 2;
}

}  // namespace

int runExportCommand(const std::vector<std::string>& args) {
  std::string sessionPath;
  std::string csvPath;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kExportHelp;
      return 0;
    } else if (arg == "--csv") {
      if (i + 1 >= args.size()) return usageError("--csv needs a file name");
      csvPath = args[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (sessionPath.empty()) {
      sessionPath = arg;
    } else {
      return usageError("more than one session given");
    }
  }
  if (sessionPath.empty()) return usageError("no session given");
  if (csvPath.empty()) return usageError("--csv OUT is required");
  std::error_code ec;
  if (std::filesystem::equivalent(sessionPath, csvPath, ec))
    return usageError("--csv " + csvPath + " is the session itself");

  try {
    checkReplaceable(csvPath);
  } catch (const std::exception& error) {
    std::cerr << "velk-cli export: " << error.what() << "\n";  // names the path
    return 1;
  }
  StdoutDiagnostics diagnostics(/*flushEachLine=*/false);
  try {
    exportSessionToCsv(sessionPath, csvPath, diagnostics);
  } catch (const std::exception& error) {
    // Not a session, a session that cannot be read, or an output that cannot be written: each
    // text names its file.
    std::cerr << "velk-cli export: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace velk::cli
