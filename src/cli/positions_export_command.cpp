/*
 * Writes a session's smoothed positions as CSV or JSON Lines, and tells the export command whether
 * its arguments ask for this form. The arguments are first searched for options of the table's
 * export, then parsed into a format and a query, and OUT is compared with the session's files.
 * Rows then pass one at a time from the session through the text writer into a buffer, which is
 * written out in pieces. The output is committed only after the last piece, so an error on the way
 * skips that step.
 */
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/data_output.h"
#include "cli/positions_export.h"
#include "cli/session_paths.h"
#include "cli/time_range_options.h"
#include "cli/usage_error.h"
#include "core/export/position_rows.h"
#include "core/export/position_text.h"
#include "core/store/session_file.h"

namespace velk::cli {
namespace {

constexpr const char* kSynopsis =
    "velk-cli export SESSION --positions OUT [--format csv|jsonl] [--frame survey|site]\n"
    "                        [--from S] [--to S]";

constexpr const char* kSummary =
    R"(Writes the tracks of a session as the tools that analyse them expect: one row per tag and
period with a smoothed position, with its time, the tag's name and the raw position where the
solver placed one. The 42-column table (`--csv`) stays as it is; this is a second form beside it.)";

// The statuses listed at the end match the returns of runPositionsExport, including the missing
// site frame, which is only noticed while the session is read.
constexpr const char* kNotes =
    R"(Columns, in this order (docs/session-format.md says more):
  time_utc     the period's wall-clock time, ISO 8601 UTC with milliseconds; empty in a replay,
               which has no wall clock
  t_s          seconds since the session's first cycle, three decimals (a cycle's periods are
               5 ms apart, from the arrival of the frame that opened it)
  station      the station that recorded the run, where the session says
  tag, name    the tag's id and the name the operator gave it, where the session says
  x_m, y_m     the smoothed position in metres, to the millimetre
  raw_x_m, raw_y_m   the solver's position, at the slot periods (0, 1, 7, 8) only
  mode         the run's positioning mode (specified or robust)
  anchors      at the raw position: how many anchors the solve used
  residual_mm  at the raw position: the root mean square of the used anchors' ranges less their
               distance to it, in millimetres (one decimal); both empty in sessions recorded
               before they were kept
Every row of the table with a smoothed position appears once, in row order. CSV is in the
table's dialect (CR LF between lines, none after the last, a field quoted only when it must
be); JSON Lines has one object per line with the same keys, null where CSV is empty. A session
without smoothed positions gives the header alone (CSV) or an empty file (JSON Lines).
The session is only read, as the table's export reads it. OUT is written to a temporary file
beside it and renamed into place once complete; "-" writes to standard output.
Exit status: 0 on success, 1 when SESSION is not a velk session or cannot be read, or OUT
cannot be written, 2 on bad options (also --frame site for a session that records no site
frame, and an OUT that names SESSION or its -wal or -shm file).
)";

int usageError(const std::string& message) {
  return commandUsageError("export", message);
}

// Text gathered into pieces of about this size before it is written.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

}  // namespace

int runPositionsExport(const std::vector<std::string>& args) {
  std::string sessionPath;
  std::string outPath;
  PositionFormat format = PositionFormat::Csv;
  PositionQuery query;
  TimeRangeOptions range;
  // Searched before parsing, so that someone who mixes the two exports is told to run each
  // separately, whatever else is on the line.
  for (const std::string& arg : args) {
    for (const char* tableOption : {"--csv", "--salvage"}) {
      // rfind with position 0 tests for a prefix only, so both "--csv" and "--csv=table.csv" are
      // caught, but "--csvfile" is not.
      if (arg == tableOption || arg.rfind(std::string(tableOption) + "=", 0) == 0) {
        return usageError(std::string(tableOption) +
                          " belongs to the table's export: write the table and the positions "
                          "with one export each");
      }
    }
  }
  CommandLine line("export", kSynopsis, kSummary);
  line.operand("SESSION", sessionPath, "a session file (see `velk-cli export --help`)",
               "no session given", "more than one session given");
  line.fileOption("--positions", "OUT", outPath,
                  "the file to write the positions to; \"-\" for standard output");
  line.require("--positions");
  // Without the option the callback does not run and the format stays Csv, as set above; an
  // unknown word is refused without changing it.
  line.option("--format", "FORMAT", "csv (the default) or jsonl (JSON Lines)", "csv or jsonl",
              [&format](const std::string& value) -> std::optional<std::string> {
                if (value == "csv") {
                  format = PositionFormat::Csv;
                } else if (value == "jsonl") {
                  format = PositionFormat::JsonLines;
                } else {
                  return notAValue("--format", "csv or jsonl", value);
                }
                return std::nullopt;
              });
  // Only the wish is stored here. Whether the session records a site frame is not known until it
  // is read, so that refusal comes from the catch below.
  line.option("--frame", "FRAME",
              "survey (the default: the frame of the table's x and y, the anchor with the lowest "
              "id at the origin) or site (the frame the operator aligned the layout to the room "
              "with, as the session recorded it)",
              "survey or site", [&query](const std::string& value) -> std::optional<std::string> {
                if (value == "survey") {
                  query.frame = PositionFrame::Survey;
                } else if (value == "site") {
                  query.frame = PositionFrame::Site;
                } else {
                  return notAValue("--frame", "survey or site", value);
                }
                return std::nullopt;
              });
  range.declare(line, "positions");
  line.notes(kNotes);
  // The order matters: the range options can be read only from a parsed line, and range() is taken
  // only once read() has reported no error.
  if (const std::optional<int> status = line.parse(args)) return *status;
  if (const std::optional<std::string> error = range.read(line)) return usageError(*error);
  query.range = range.range();
  // "-" names no file, so there is nothing to compare with the session; a real path must not be
  // the session or one of its companion files.
  if (!isStdStream(outPath)) {
    if (const auto reason = csvClobbersInput(outPath, std::filesystem::path(sessionPath), {}))
      return usageError("--positions " + outPath + " " + *reason);
  }

  try {
    // Created inside the try, so that an output that cannot be opened is reported with status 1
    // like any other failure.
    DataOutput out(outPath);
    PositionTextWriter writer(format);
    std::string piece;
    forEachPositionRow(sessionPath, query, [&](const PositionRow& row) {
      piece += writer.add(row);
      // The size is tested after the row is added, so a piece may pass the limit by part of a row:
      // 65 500 bytes plus a row of 100 are written as 65 600. Emptying the buffer each time keeps
      // memory bounded however long the session is.
      if (piece.size() >= kPieceBytes) {
        out.write(piece);
        piece.clear();
      }
      // Always true, as no row is a reason to end the reading early.
      return true;
    });
    // Called even when no row came, so the writer can still complete its text; the bytes left
    // below the limit go out with it.
    piece += writer.finish();
    out.write(piece);
    // Must come last: it is what puts the finished file in OUT's place, and an exception above
    // leaves without reaching it.
    out.commit();
  } catch (const NoSiteFrameError& error) {
    // Answered as a bad option and not as a failure, because the session is sound and only the
    // chosen frame does not suit it.
    return usageError(std::string("--frame site: ") + error.what());
  } catch (const std::exception& error) {
    // Not a session, damaged, unreadable, or an output that cannot be written: each text names
    // its file.
    std::cerr << "velk-cli export: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace velk::cli

namespace velk::cli {

bool asksForPositions(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // A lone "--" ends the options, so in `export -- --positions` the last word is an operand and
    // the table's export is meant.
    if (arg == "--") return false;
    // Accepts the value as the next argument or after "="; a longer word such as "--positionsX"
    // matches neither test.
    if (arg == "--positions" || arg.rfind("--positions=", 0) == 0) return true;
  }
  // The table's export is the default, so `--help` without --positions shows the table's help.
  return false;
}

}  // namespace velk::cli
