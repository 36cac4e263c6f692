/*
 * Turns the arguments of the replay command into a ReplayRequest, or into an exit status when the
 * command should go no further. Each option is declared with a target or a callback, and parsing
 * then writes straight into the request and two helper locals through references. Rules that
 * involve more than one option are checked after parsing, because options may come in any order.
 * Values that need the complete command line, such as the heights and the real path behind "-",
 * are filled in last. The long texts at the top are the command's help and describe behaviour that
 * is carried out elsewhere.
 */
#include "cli/replay_command_line.h"

#include "cli/site_frame_zones.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

#include "cli/command_line.h"
#include "cli/height_options.h"
#include "cli/live_output_options.h"
#include "cli/site_frame_option.h"
#include "cli/usage_error.h"
#include "cli/whole_number_option.h"
#include "core/solver/solve_pool.h"
#include "core/zones/zone_set.h"

namespace velk::cli {
namespace {

// A raw string, so the line breaks and the indentation of the continuation lines are printed as
// they stand here. The text is written by hand, so an option added to or renamed in
// declareReplayOptions has to be changed here as well.
constexpr const char* kSynopsis =
    R"(velk-cli replay CAPTURE --csv OUT [--session FILE [--overwrite]] [--chunk N] [--baud B]
                      [--timing FILE] [--zones FILE] [--site-frame FILE] [--trace]
                      [--positioning MODE] [--heights FILE] [--anchor-height MM] [--tag-height MM] [--threads N]
                      [-q | -v] [--log FILE] [--mqtt URL [--mqtt-...]])";

constexpr const char* kSummary =
    R"(Feeds a capture through the processor on a virtual clock and writes the whole measurement
table to OUT as CSV, exactly as the desktop export writes it.)";

// This text is a promise to users and scripts, and nothing ties its figures to the code: a change
// to a limit, a waiting time or an exit status has to be made here too. The signal statuses follow
// 128 + number: SIGHUP 1 gives 129, SIGINT 2 gives 130, SIGTERM 15 gives 143, and a closed
// standard output gives 141, as SIGPIPE is 13.
constexpr const char* kNotes =
    R"(Timed captures are replayed at their recorded times; --chunk and --baud do not apply.
Diagnostic lines go to standard output (-q drops them, --log FILE sends them to FILE). The
progress line goes to standard error once a replay takes more than a second, and only when
standard error is a terminal. The same capture and options always give the same CSV.
An anchor survey that locates no layout is armed again by the next frame; when no survey
succeeded by the end of the capture, a closing line on standard error says so.
OUT is written to a temporary file beside it and renamed into place once complete, so a
failed write leaves an older OUT as it was. OUT is checked before the replay starts.
With --mqtt, the replay waits up to 30 s (VELK_MQTT_DRAIN_SECONDS sets another wait, 0 for
none) after the CSV for the broker to take every message, and says on standard error how many
messages were lost; the broker's connection reports go to standard error too. A broker that
cannot be reached does not stop the replay.
A timed capture that ends inside a record (a recording cut short by a full disk or a kill) is
replayed up to its last whole record, and a line on standard error says where it ends and how
many bytes were left out.
A record header that cannot be right (a length of 0 or over 4096 bytes, the longest record a
recorder writes, or a time before the previous record's) is a damaged spot: the replay goes on
from the next records whose headers hold, and a line on standard error says at which offset and
how many bytes were skipped; a record whose length runs into the next record ends where that one
starts. A capture whose damage leaves not one whole record is a bad capture.
Each processed cycle is committed to the session file as it is stored, so a replay that is
killed leaves a session with every cycle committed before the kill. A FILE removed while the
replay writes it (its folder deleted) is a failed write at the next commit: no cycle is safe.
"N cycles are safe in ..." is said only of what is on disk: in FILE, or, without --session, in
OUT once OUT is written.
SIGTERM, SIGINT or SIGHUP, or standard output's reader going away (`... --trace | head`), stop
the replay between two chunks as if the capture ended there: the cycles replayed so far are
committed and written to OUT (and kept in FILE), the hidden session beside OUT and its -wal and
-shm files are removed, and the exit status is 128 + the signal's number (143, 130, 129; 141
for a closed standard output). A second signal while OUT is being written abandons it, leaving
an older OUT as it was.
Outputs: OUT and the --timing file are never a named pipe (FIFO), a device, a socket, a
directory, a velk session or an SQLite database another process has open; FILE is never a pipe,
a device, a socket or a directory. An existing FILE, an empty one too, is taken only with
--overwrite, and --overwrite replaces only a velk session or an empty file (never another
program's database or a text file). Each is refused with exit 2 before anything is written.
Exit status: 0 on success (an empty table writes no file and leaves an older OUT as it was),
1 on a bad capture, an output or session that cannot be written, 2 on bad options (also when
OUT is the capture, FILE or FILE's -wal or -shm, FILE is the capture, FILE exists without
--overwrite, FILE is being written by another process, an output is refused as above, CAPTURE
is an SQLite file such as a session, or the live output's settings are wrong), 3 when the replay
is done and OUT written but the live output lost messages (1 wins over 3), 129, 130, 141 or 143
when stopped as above (1 wins). A capture cut inside a record is not a bad capture: its whole
records give exit 0, as do the records of a damaged one.
A session has one writer at a time: FILE is locked for as long as the replay writes it, and
--overwrite empties it only once it holds the lock.
)";

// More threads than this only contend for the cores.
constexpr std::int64_t kMostThreads = 64;
// Used both in the help and in the error for a bad value. The 64 is spelled out, so it must be
// changed together with kMostThreads.
constexpr const char* kThreadCount = "a whole number from 1 to 64";

// Zones for a replay, in the survey's frame or, with --site-frame, the site frame (checked once
// every option is read).
std::optional<std::string> takeZoneFile(const std::string& path, ReplayRequest& request,
                                        std::string& zoneFile) {
  try {
    // The file is read before anything in the request changes, so one that raises ZoneFileError
    // leaves the zones of an earlier --zones untouched.
    ZoneSet set = readZoneFile(path);
    request.zonesInSiteFrame = set.frame == ZoneFrame::Site;
    // Both lists are emptied because --zones may be given twice with files in different frames. If
    // a site file with 3 zones is followed by a survey file with 2, siteZones must end up empty
    // and options.zones must hold just the 2; otherwise the old 3 would remain beside a flag that
    // says survey.
    request.options.zones.clear();
    request.siteZones.clear();
    (request.zonesInSiteFrame ? request.siteZones : request.options.zones) = std::move(set.zones);
    // Kept only so that the check after parsing can name the file when its zones need
    // --site-frame.
    zoneFile = path;
  } catch (const ZoneFileError& error) {
    // The error becomes the callback's return value, which is how an option reports a bad value
    // here; std::nullopt means the value was taken. Exceptions of other types pass through.
    return std::string("--zones ") + error.what();
  }
  return std::nullopt;
}

// An option that takes a whole number from 1 up, stored into `target`.
template <typename Whole>
void positiveOption(CommandLine& line, const std::string& name, const std::string& valueName,
                    const std::string& help, Whole& target) {
  // The callback runs during parsing, after this function has returned. It therefore holds its own
  // copy of the name, while the target is held by reference and must still exist when the line is
  // parsed.
  line.option(name, valueName, help, kPositiveWholeNumber,
              [name, &target](const std::string& value) -> std::optional<std::string> {
                const std::optional<std::int64_t> number = positiveWholeNumber(value);
                if (!number) return notAValue(name, kPositiveWholeNumber, value);
                target = static_cast<Whole>(*number);
                return std::nullopt;
              });
}

// Only declares the options; apart from the default thread count, no value is set until the line
// is parsed. The callbacks and targets refer to the request, the heights and the zone file name,
// so the caller must keep all three alive and in place until parsing is over.
void declareReplayOptions(CommandLine& line, ReplayRequest& request, HeightOptions& heights,
                          std::string& zoneFile) {
  line.operand("CAPTURE", request.capturePath,
               "a timed capture (as `velk --record` and `velk-cli simulate` write) or the raw "
               "bytes of the receiver's stream; \"-\" reads it from standard input",
               "no capture given", "more than one capture given");
  line.fileOption("--csv", "OUT", request.csvPath, "the CSV file to write");
  line.require("--csv");
  line.fileOption("--session", "FILE", request.sessionPath,
                  "keep the table in the session file FILE, which stays behind (see "
                  "`velk-cli export`); without it the table lives in a hidden session file "
                  "beside OUT, removed at the end. Memory stays bounded whatever the table's "
                  "size.");
  line.flag("--overwrite", request.overwrite,
            "replace FILE when it exists and is a velk session or an empty file (without it, "
            "an existing FILE is refused)");
  positiveOption(line, "--chunk", "N", "raw captures: bytes per chunk (default 64)",
                 request.options.chunk);
  // At 10 bits per byte, 9600 baud carries 960 bytes a second, so a 64-byte chunk stands for about
  // 67 ms of the stream. The defaults quoted in these two help texts are not set here but come
  // with the request, so they must be kept equal to its initial values.
  positiveOption(line, "--baud", "B",
                 "raw captures: the link's pace in baud, 10 bits per byte (default 9600)",
                 request.options.baud);
  // Set before parsing, so that a --threads on the command line replaces it and leaving the option
  // out keeps it.
  request.options.threads = defaultSolverThreads();
  line.option("--threads", "N",
              "solve each cycle's positions on N threads, 1 to 64 (default: the machine's "
              "cores, at most 8); the CSV and every line are the same for any N, and 1 solves "
              "on the replay's own thread",
              kThreadCount, [&request](const std::string& value) -> std::optional<std::string> {
                const std::optional<std::int64_t> number = positiveWholeNumber(value);
                // The lower bound comes from positiveWholeNumber and the upper one from this test:
                // 64 is taken, 65 is refused. The empty case is tested first, so the number is
                // read only when there is one.
                if (!number || *number > kMostThreads)
                  return notAValue("--threads", kThreadCount, value);
                request.options.threads = static_cast<std::size_t>(*number);
                return std::nullopt;
              });
  line.option("--positioning", "MODE",
              "specified (the default) or robust: robust surveys the whole layout at once, "
              "discounts ranges that read long (walls, bodies) in each slot's position and "
              "tracks each tag with a motion filter; the CSV's columns mean the same in both",
              "specified or robust", [&request](const std::string& value) {
                // This lambda names no return type, so both returns must have the type
                // std::optional<std::string>; a plain std::nullopt below would not compile.
                const std::optional<PositioningMode> mode = parsePositioningMode(value);
                if (!mode)
                  return std::optional(notAValue("--positioning", "specified or robust", value));
                request.options.positioning = *mode;
                return std::optional<std::string>();
              });
  heights.declare(line);
  line.option("--zones", "FILE",
              "watch the zones of FILE: each tag's smoothed track entering and leaving them "
              "(after 0.5 s inside, or outside) is recorded in the session; `velk-cli events` "
              "lists them. FILE is JSON: {\"frame\": \"survey\", \"zones\": [{\"name\": \"bay 1\", "
              "\"polygon\": [[x_mm, y_mm], ...]}]}; zones in the site frame (\"frame\": "
              "\"site\", as the desktop application keeps them) need --site-frame, and are taken "
              "into each survey's frame by the frame kept for its anchors, in the handedness the "
              "site was aligned in",
              "a file name", [&request, &zoneFile](const std::string& value) {
                return takeZoneFile(value, request, zoneFile);
              });
  declareSiteFrameOption(line, request.siteFrames);
  line.fileOption("--timing", "FILE", request.timingPath,
                  "writes the process's CPU time to FILE each time the stream's clock passes a "
                  "whole second, with the solver's minimisations so far and their time, and the "
                  "CPU time of the pipeline's thread and of the live output's thread "
                  "(benchmarks)");
  line.flag("--trace", request.trace,
            "also writes the trace lines: one \"FIL_X length = N\" per visit of the track "
            "smoothing to a tag (millions per minute in a large installation)");
  declareDiagnosticOptions(line, request.diagnostics);
  line.helpText(
      "Live output (see docs/live-output.md): the layout, raw positions, smoothed tracks and "
      "device records are published to an MQTT broker as the replay computes them.");
  declareLiveOutputOptions(line, request.liveOutput);
  line.notes(kNotes);
}

}  // namespace

// The int alternative is an exit status that the caller should end with; the request alternative
// is handed over only once every check here has passed.
std::variant<ReplayRequest, int> readReplayCommandLine(const std::vector<std::string>& args) {
  ReplayRequest request;
  HeightOptions heights;
  std::string zoneFile;
  CommandLine line("replay", kSynopsis, kSummary);
  declareReplayOptions(line, request, heights, zoneFile);
  // A status from the parser ends the command at once, before the checks below look at a request
  // that may be only partly filled.
  if (const std::optional<int> status = line.parse(args)) return *status;
  // This cannot be tested inside the --zones callback, since --site-frame may follow it on the
  // command line.
  if (request.zonesInSiteFrame && !request.siteFrames)
    return commandUsageError("replay", siteZonesNeedSiteFrame(zoneFile));
  if (const std::optional<std::string> error = contradiction(request.diagnostics))
    return commandUsageError("replay", *error);
  // The capture is read as a stream, so standard input serves as well as a file.
  if (request.capturePath == "-") request.capturePath = "/dev/stdin";
  // The height options collect their values in their own object during parsing, so the result can
  // be taken only now.
  request.options.heights = heights.heights();
  return request;
}

}  // namespace velk::cli
