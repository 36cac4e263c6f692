/*
 * Runs `velk-cli export`: arguments that ask for positions go to the positions export, anything
 * else writes the session's measurement table as CSV, whole, for a time range, or salvaged from a
 * damaged file. The options land in local variables while the line is parsed, and are then checked
 * against each other before OUT is checked against SESSION and against what it may replace. Only
 * after that does an export start. Refused options end through usageError, failures of the files
 * return 1, and a stop noticed by the whole or ranged export returns a status made from the
 * signal.
 */
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/positions_export.h"
#include "cli/session_paths.h"
#include "cli/stop_signals.h"
#include "cli/time_range_options.h"
#include "cli/usage_error.h"
#include "core/export/output_paths.h"
#include "core/export/replacing_file.h"
#include "core/export/session_csv_export.h"
#include "core/store/session_file.h"

namespace velk::cli {
namespace {

constexpr const char* kExportSummary =
    R"(Writes the measurement table of a session file to OUT as CSV, exactly as the desktop export and
`velk-cli replay` write it.)";

// The exit statuses and refusals promised here are carried out by the returns of runExportCommand
// and salvage, so the text and those returns have to change together.
constexpr const char* kExportNotes =
    R"(The session is only read: neither it nor its -wal file is written, so a session whose writer
was killed stays as it was left. The file's size is compared with the pages its header counts
and SQLite's quick check of the file runs first; a session that fails either (a file cut short
by a byte, or padded, fails the first) is not exported (see `velk-cli check`) unless --salvage
is given. --salvage writes every row SQLite can still read, and also every row of the table's
intact leaf pages that its b-tree no longer reaches (its interior pages lost); it says how many
rows it wrote, how many could not be read and how many of the file's pages could not be read.
Rows are read and written in batches, so memory stays bounded whatever the table's size (a
salvage also keeps the id and place of every row it finds in a leaf page, 24 bytes each). OUT is
written to a temporary file beside it and renamed into place once complete, so a failed export
leaves an older OUT as it was. Diagnostic lines go to standard output.
`velk-cli export SESSION --positions OUT` writes the tracks instead: one row per tag and period
with its time and smoothed position (`velk-cli export --positions - --help` says more).
Exit status: 0 on success (an empty session writes no file; a salvage that wrote rows), 1 when
SESSION is not a velk session or is damaged, or OUT cannot be written, 2 on bad options (also
when OUT names SESSION or its -wal or -shm file, or is not a file OUT may replace: see below),
128 + the signal's number (143, 130, 129) when SIGTERM, SIGINT or SIGHUP stopped it: OUT is then
as it was and no temporary file is left.
OUT is never a named pipe (FIFO), a device, a socket or a directory (the file renamed into place
would replace it), nor a velk session, nor an SQLite database another process has open: each is
refused with exit 2 before anything is opened for writing.
)";

// Puts the command's name in one place and returns the exit status, so that a check can say its
// message and leave in a single return statement.
int usageError(const std::string& message) {
  return commandUsageError("export", message);
}

int salvage(const std::string& sessionPath, const std::string& csvPath,
            DiagnosticOutput& diagnostics) {
  const SessionSalvageResult result = salvageSessionToCsv(sessionPath, csvPath, diagnostics);
  std::string line =
      "velk-cli export: salvaged " + std::to_string(result.rows) + " rows of " + sessionPath + "; ";
  // The count has three cases: no value means the table's end was not reached and the loss is
  // unknown, 0 means nothing was lost, and any other number is the loss, exact or estimated.
  if (!result.unreadable) {
    line += "the end of the table could not be read, how many rows it held is unknown";
  } else if (*result.unreadable == 0) {
    line += "every row could be read";
  } else {
    // An estimate of 12 reads "about 12 rows could not be read (told from the gaps in the row
    // ids)"; an exact 12 has neither addition.
    line += (result.estimated ? "about " : "") + std::to_string(*result.unreadable) +
            " rows could not be read";
    if (result.estimated) line += " (told from the gaps in the row ids)";
  }
  // These rows are already part of result.rows, so the line says "of the rows" and the two numbers
  // must not be added up.
  if (result.leafRows > 0) {
    line += "; " + std::to_string(result.leafRows) +
            " of the rows were read from leaf pages the table no longer reaches";
  }
  // With a page count of 0 there is nothing to compare, and the clause is left out instead of
  // claiming that all of 0 pages were read.
  if (result.pages > 0) {
    line +=
        result.unreadablePages == 0
            ? "; every one of the file's " + std::to_string(result.pages) + " pages could be read"
            : "; " + std::to_string(result.unreadablePages) + " of the file's " +
                  std::to_string(result.pages) + " pages could not be read";
  }
  std::cerr << line << "\n";
  // Nothing read of a table that held rows is a failure; anything read is what was asked for.
  const bool lostAll = result.rows == 0 && result.unreadable.value_or(1) > 0;
  // With no row read, an unknown loss counts as 1 through value_or and gives status 1, while a
  // known loss of 0 is an empty table and gives 0. Five rows read and twenty lost is still 0.
  return lostAll ? 1 : 0;
}

}  // namespace

int runExportCommand(const std::vector<std::string>& args) {
  // Decided before any option is declared, because the positions export declares its own set and
  // would clash with the one below; it gets the arguments unchanged.
  if (asksForPositions(args)) return runPositionsExport(args);
  // From the start: the check below creates a file beside OUT too.
  const StopSignals stopSignals;
  std::string sessionPath;
  std::string csvPath;
  bool salvageRows = false;
  std::int64_t fromMicros = 0;
  std::int64_t toMicros = 0;
  CommandLine line("export", "velk-cli export SESSION --csv OUT [--from S] [--to S] [--salvage]",
                   kExportSummary);
  // The declarations keep references to the locals above, which are filled in by parse() further
  // down; until then they hold their defaults.
  line.operand("SESSION", sessionPath,
               "a session file, as the desktop app keeps one per run and `velk-cli replay "
               "--session` leaves behind; also one whose writer was killed or is still running "
               "(the export shows the table as of the last cycle committed when it started)",
               "no session given", "more than one session given");
  line.fileOption("--csv", "OUT", csvPath,
                  "the CSV file to write; not SESSION, nor its -wal or -shm file");
  line.require("--csv");
  line.option("--from", "S",
              "only the rows of the cycles opened S seconds or more after the session's first "
              "cycle (a decimal number, e.g. 90 or 12.5)",
              "a number of seconds", secondsTaker("--from", fromMicros));
  line.option("--to", "S",
              "only the rows of the cycles opened less than S seconds after the first cycle\n"
              "With --from and --to the rows are exactly those of the whole export for those "
              "cycles, in the same order; a range that holds no cycle writes no file. A session "
              "written before cycle times were kept is timed by cycle order, 80 ms per cycle.",
              "a number of seconds", secondsTaker("--to", toMicros));
  line.flag("--salvage", salvageRows,
            "for a damaged session: write every row that can still be read, also from the "
            "table's intact leaf pages, and say how many rows and pages could not be read");
  line.notes(kExportNotes);
  // A value here means the command is over, with that exit status; without one, the options are in
  // their variables.
  if (const std::optional<int> status = line.parse(args)) return *status;
  // Asked of the line and not of the numbers, since `--from 0` leaves fromMicros at 0 just as no
  // --from does.
  const bool ranged = line.given("--from") || line.given("--to");
  SessionTimeRange range;
  range.fromMicros = fromMicros;
  // Left unset without --to, which means no upper end; copying the default 0 would make it an end
  // at the session's start.
  if (line.given("--to")) range.toMicros = toMicros;
  if (ranged && salvageRows) return usageError("--from and --to cannot be used with --salvage");
  // The range includes its start and excludes its end, so equal values could hold no cycle:
  // `--from 5 --to 5` is refused. Without --from the start is 0, so `--to 0` is refused too.
  if (range.toMicros && *range.toMicros <= range.fromMicros)
    return usageError("--to must be later than --from");
  // The empty last argument is where replay passes its capture; an export has no such input. The
  // reason continues the sentence begun by the option and its path.
  if (const auto reason = csvClobbersInput(csvPath, std::filesystem::path(sessionPath), {}))
    return usageError("--csv " + csvPath + " " + *reason);
  if (const auto reason = outputRefusal(csvPath))
    return usageError("--csv " + csvPath + " " + *reason);

  try {
    // Has its own try because an OUT that cannot be written is a failure (1) and not a bad option
    // (2), and it is found here before time is spent on reading the session.
    checkReplaceable(csvPath);
  } catch (const std::exception& error) {
    std::cerr << "velk-cli export: " << error.what() << "\n";  // names the path
    return 1;
  }
  StdoutDiagnostics diagnostics(/*flushEachLine=*/false);
  // Returning false asks the export to stop. The two progress counts are ignored, as only the
  // signal matters here.
  const ExportProgress goOn = [](std::int64_t, std::int64_t) {
    return StopSignals::stopSignal() == 0;
  };
  try {
    if (salvageRows) return salvage(sessionPath, csvPath, diagnostics);
    // Both calls ask for the quick check first, so damage is reported before rows are exported;
    // --salvage has already returned above, as it exists for files that fail that check.
    const SessionExportResult result =
        ranged ? exportSessionRangeToCsv(sessionPath, csvPath, range, diagnostics, goOn,
                                         SessionExportCheck::QuickFirst)
               : exportSessionToCsv(sessionPath, csvPath, diagnostics, goOn,
                                    SessionExportCheck::QuickFirst);
    // SIGTERM is signal 15, so a cancelled export then ends with 128 + 15 = 143.
    if (result.outcome == SessionExportResult::Outcome::Cancelled)
      return stoppedStatus(StopSignals::stopSignal());
  } catch (const DamagedSessionError& error) {
    // Handled ahead of the general case below to add advice on what to do next.
    std::cerr << "velk-cli export: " << error.what() << "\n";
    // Advising --salvage makes no sense when it was already given, so that case says instead that
    // there was nothing to start from.
    if (salvageRows) {
      std::cerr << "velk-cli export: not even the table's description can be read; nothing was "
                   "written\n";
    } else {
      std::cerr << "velk-cli export: nothing was written; `velk-cli check " << sessionPath
                << "` says more, and --salvage writes the rows that can still be read\n";
    }
    return 1;
  } catch (const std::exception& error) {
    // Not a session, a session that cannot be read, or an output that cannot be written: each
    // text names its file.
    std::cerr << "velk-cli export: " << error.what() << "\n";
    return 1;
  }
  // Every outcome except Cancelled ends here, so a session or range without rows, for which no
  // file is written, also counts as success.
  return 0;
}

}  // namespace velk::cli
