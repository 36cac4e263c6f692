/*
 * Turns the words after `velk-cli run` into a RunRequest, or into an exit status when help or a
 * usage error ends the command. readRunCommandLine starts from a default request, has
 * declareRunOptions bind the options to its fields, and then lets the CommandLine parse the words.
 * Single values are checked in the options' callbacks while parsing. Rules between options are
 * checked after the parse, because options may come in any order. The folder for sessions is
 * filled in last, once it is certain that the user named neither a file nor a folder.
 */
#include "cli/run_command_line.h"

#include "cli/site_frame_zones.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "cli/command_line.h"
#include "cli/height_options.h"
#include "cli/live_output_options.h"
#include "cli/seconds_option.h"
#include "cli/site_frame_option.h"
#include "cli/usage_error.h"
#include "cli/whole_number_option.h"

namespace velk::cli {
namespace {

// The synopsis is kept by hand beside the declarations in declareRunOptions: an option added there
// does not show up here by itself. As a raw string it keeps its line breaks and indentation.
constexpr const char* kSynopsis =
    R"(velk-cli run (--port PATH | --demo [--demo-anchors N] [--demo-tags N] | --capture FILE)
                   [--session FILE | --sessions DIR [--keep-days N] [--keep-gb G]
                                      [--rotate-hours H]]
                   [--zones FILE] [--site-frame FILE] [--positioning MODE]
                   [--heights FILE] [--anchor-height MM] [--tag-height MM] [--for SECONDS]
                   [--station NAME] [--mqtt URL [--mqtt-...]])";

constexpr const char* kSummary =
    R"(Runs the live pipeline without a screen: reads the receiver on the wall clock through the same
stages as the desktop application, keeps the table in a session file and publishes the live
output, until it is stopped.)";

// The defaults named in this text are set elsewhere: the hour of --rotate-hours in
// RunRequest::rotateMicros, the days and GB in SessionRetention. A change to one of them needs a
// change here and in the option's own help text.
constexpr const char* kNotes =
    R"(Diagnostic lines go to standard output, as the desktop application's log has them. Status lines
go to standard error: one a minute, and one on every change of the port, the survey or the live
output (port, frames and rows per second, survey, live output).
A port that goes away (unplugged, its far side closed) ends its stream: the open cycle is
dropped, and the port is opened again by its path as soon as it is back (looked for every
second). A port libserialport cannot look up (a pseudo-terminal, a device without an entry
under /sys/class/tty) is read as a plain terminal device; a line setting the device does not
keep is said once on standard error. "Permission denied" says what to do: join the dialout
group and log in again.
With --sessions, each run writes a new session "YYYYMMDD_HHMMSS.velk" (with "_2", "_3", ... when
another run took the name in the same second), and the finished sessions of DIR are pruned at the
start and every hour: those last written more than --keep-days days ago (default 14), then the
oldest until DIR's sessions take at most --keep-gb GB (default 20). The session being written and
any session another process holds are never removed; each removal is one line on standard error.
A run that goes on for days closes its session every --rotate-hours hours (default 1) and goes on
in a new one, the folder pruned then too: the cycle open at the switch is dropped, and the new
session's anchor survey runs again (its first 15 s have no positions).
Without --session or --sessions, DIR is the desktop application's folder
($XDG_DATA_HOME/velk/sessions, ~/.local/share/velk/sessions).
Every cycle is committed as it is stored and waits for the disk (a power cut costs the open
cycle at most).
SIGTERM or SIGINT (or the end of --for) stop the run: the port is closed, the open cycle dropped,
the table committed, the session closed (its -wal and -shm go) and the live output given up to
5 s to deliver what it holds; the exit status is then 0. SIGHUP does the same with exit status
129.
Exit status: 0 when stopped as above, 1 when the session cannot be created or written, 2 on bad
options (also when FILE is being written by another process or is not a session), 129 after
SIGHUP.
)";

// Binds the command's name, so that the checks after the parse only supply the message; the result
// is the exit status to return.
int usageError(const std::string& message) {
  return commandUsageError("run", message);
}

// The whole text must be one number: from_chars stops at the first character it cannot use, so
// "5x" ends early and is refused, as is empty text. It would accept "inf" and "nan", hence the
// test for a finite value. "0.5" and "1e3" pass, "0" and "-1" do not.
std::optional<double> positiveNumber(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0)
    return std::nullopt;
  return value;
}

// The callbacks store through references to the request, the heights and zoneFile, so all three
// must outlive the parse. A callback returns nothing when it took the value and the error message
// when it refused it; it stores only after its checks, so a refused value leaves the field as it
// was.
void declareRunOptions(CommandLine& line, RunRequest& request, HeightOptions& heights,
                       std::string& zoneFile) {
  line.fileOption("--port", "PATH", request.port,
                  "the receiver's port: any terminal device (/dev/ttyUSB0, "
                  "/dev/serial/by-id/..., a pseudo-terminal)");
  line.flag("--demo", request.demo,
            "read the simulated receiver instead (a scene of people walking about a room)");
  line.fileOption("--capture", "FILE", request.capture,
                  "play a timed capture (velk --record, velk-cli simulate) as the receiver, each "
                  "chunk at its recorded time; quiet after its end");
  // Declares two options of the same shape: anchors take 3 to 16, tags 0 to 32. The name, text and
  // limits are loop locals and are therefore copied into the callback, while the target is a field
  // of the request and is taken by reference.
  for (const bool anchors : {true, false}) {
    const std::string name = anchors ? "--demo-anchors" : "--demo-tags";
    const int low = anchors ? 3 : 0;
    const int high = anchors ? 16 : 32;
    int& target = anchors ? request.demoAnchors : request.demoTags;
    const std::string what =
        "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    line.option(
        name, "N", anchors ? "the simulated anchors (default 6)" : "the simulated tags (default 3)",
        what, [name, what, low, high, &target](const std::string& value) {
          // Parsed into a local first, so that "17" anchors or "4x" leaves the default standing.
          // from_chars reports a number too large for an int as an error, so it is refused too.
          int number = 0;
          const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
          if (ec != std::errc() || end != value.data() + value.size() || number < low ||
              number > high)
            return std::optional(notAValue(name, what, value));
          target = number;
          return std::optional<std::string>();
        });
  }
  line.fileOption("--session", "FILE", request.sessionPath,
                  "keep the table in FILE (a new session, or one to continue)");
  line.fileOption("--sessions", "DIR", request.sessionsDir,
                  "keep the table in a new session file in DIR, and prune DIR's older sessions");
  line.option("--keep-days", "N", "with --sessions: keep finished sessions N days (default 14)",
              kPositiveWholeNumber, [&request](const std::string& value) {
                const std::optional<std::int64_t> days = positiveWholeNumber(value);
                // The upper limit keeps the arithmetic below in range: 100000 days are 2,400,000
                // hours, or 8.64e18 ns, which still fits a signed 64-bit count.
                if (!days || *days > 100000)
                  return std::optional(
                      notAValue("--keep-days", "a whole number of days from 1 to 100000", value));
                request.retention.maxAge = std::chrono::hours(24 * *days);
                return std::optional<std::string>();
              });
  line.option("--keep-gb", "G",
              "with --sessions: keep at most G GB (10^9 bytes) of sessions in DIR (default 20)",
              "a number of GB above 0", [&request](const std::string& value) {
                const std::optional<double> gb = positiveNumber(value);
                // The limit of 1e9 GB gives at most 1e18 bytes, which fits the 64-bit byte count;
                // without a limit the conversion from double could overflow. 0.5 GB becomes
                // 500,000,000 bytes.
                if (!gb || *gb > 1e9)
                  return std::optional(notAValue("--keep-gb", "a number of GB above 0", value));
                request.retention.maxBytes = static_cast<std::uint64_t>(*gb * 1e9);
                return std::optional<std::string>();
              });
  line.option(
      "--rotate-hours", "H",
      "with --sessions: close the session and start a new one every H hours (a decimal "
      "number; default 1; 0: one session for the whole run), so that retention can "
      "bound a run that never ends",
      "a number of hours, 0 or more", [&request](const std::string& value) {
        // Parsed here and not with positiveNumber because 0 is a valid answer: it means no
        // rotation.
        double hours = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), hours);
        if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(hours) ||
            hours < 0 || hours > 1e6)
          return std::optional(notAValue("--rotate-hours", "a number of hours, 0 or more", value));
        // 3.6e9 is the number of microseconds in an hour: 1.5 hours give 5,400,000,000. The limit
        // of 1e6 hours gives 3.6e15, well inside 64 bits. A result of zero is stored as no value,
        // which replaces the default of one hour.
        const auto micros = static_cast<std::int64_t>(std::llround(hours * 3.6e9));
        request.rotateMicros = micros > 0 ? std::optional<std::int64_t>(micros) : std::nullopt;
        return std::optional<std::string>();
      });
  line.option("--positioning", "MODE", "specified (the default) or robust", "specified or robust",
              [&request](const std::string& value) {
                const std::optional<PositioningMode> mode = parsePositioningMode(value);
                if (!mode)
                  return std::optional(notAValue("--positioning", "specified or robust", value));
                request.positioning = *mode;
                return std::optional<std::string>();
              });
  // The height options collect into their own object; the request gets the result only after the
  // parse, when all of them have been read.
  heights.declare(line);
  line.option(
      "--zones", "FILE",
      "watch the zones of FILE (JSON, as `velk-cli replay --zones` takes them: in the "
      "survey's frame, or in the site frame with --site-frame): crossings are recorded "
      "in the session and published",
      "a file name", [&request, &zoneFile](const std::string& value) -> std::optional<std::string> {
        try {
          // Read into a local set before the request is touched: a file that cannot be read throws
          // here and leaves the zones already in the request alone.
          ZoneSet set = readZoneFile(value);
          request.zonesInSiteFrame = set.frame == ZoneFrame::Site;
          // Both lists are emptied, so that at most one of them holds zones and zonesInSiteFrame
          // says which. A second --zones thus replaces the first, even when its file uses the
          // other frame.
          request.zones.clear();
          request.siteZones.clear();
          (request.zonesInSiteFrame ? request.siteZones : request.zones) = std::move(set.zones);
          // Kept only for the error message about a missing --site-frame, which cannot be judged
          // until all options are read.
          zoneFile = value;
        } catch (const ZoneFileError& error) {
          return std::string("--zones ") + error.what();
        }
        return std::nullopt;
      });
  declareSiteFrameOption(line, request.siteFrames);
  line.option("--for", "SECONDS", "stop after SECONDS (a decimal number), as SIGTERM would",
              "a number of seconds", [&request](const std::string& value) {
                const std::optional<std::int64_t> micros = secondsOptionMicros(value);
                // secondsOptionMicros accepts zero, so it is refused here. The test is on the
                // rounded value: "12.5" gives 12,500,000, while "0.0000001" rounds to 0 and is
                // refused too.
                if (!micros || *micros <= 0)
                  return std::optional(notAValue("--for", "a number of seconds above 0", value));
                request.forMicros = *micros;
                return std::optional<std::string>();
              });
  line.option("--station", "NAME",
              "this station's name: recorded in every session the run writes (the station of "
              "`velk-cli export --positions`) and, with --mqtt, in every payload (\"station\") "
              "and, without --mqtt-prefix, in the topics (velk/NAME)",
              "a name", [&request](const std::string& value) -> std::optional<std::string> {
                // checkStationName reports a bad name by throwing; the exception is turned into
                // the message that an option callback has to return.
                try {
                  checkStationName(value);
                } catch (const std::invalid_argument& error) {
                  return std::string(error.what());
                }
                request.station = value;
                return std::nullopt;
              });
  line.helpText(
      "Live output (see docs/live-output.md): the layout, raw positions, smoothed tracks and "
      "device records are published to an MQTT broker as they are computed.");
  // Declared without a station option of its own, since --station above serves both the sessions
  // and the live output; readRunCommandLine copies the name across.
  declareLiveOutputOptions(line, request.liveOutput, /*withStation=*/false);
  line.notes(kNotes);
}

}  // namespace

// Only absolute paths count. An XDG_DATA_HOME that is unset, empty or relative falls through to
// HOME, and a HOME of that kind gives an empty result, which the caller must handle.
std::string defaultSessionsDirectory() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/')
    return (std::filesystem::path(data) / "velk" / "sessions").string();
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return (std::filesystem::path(home) / ".local" / "share" / "velk" / "sessions").string();
  return {};
}

// The order matters: the heights and the cross checks need the finished parse, and --demo must be
// settled before the sources are counted. On success exactly one of sessionPath and sessionsDir is
// set, and exactly one source.
std::variant<RunRequest, int> readRunCommandLine(const std::vector<std::string>& args) {
  RunRequest request;
  std::string zoneFile;
  CommandLine line("run", kSynopsis, kSummary);
  HeightOptions heights;
  declareRunOptions(line, request, heights, zoneFile);
  if (const std::optional<int> status = line.parse(args)) return *status;
  request.heights = heights.heights();
  // Zones in the site frame cannot be placed without that frame. The check waits until here so
  // that --zones may stand before --site-frame.
  if (request.zonesInSiteFrame && !request.siteFrames)
    return usageError(siteZonesNeedSiteFrame(zoneFile));
  // Asking for simulated anchors or tags implies --demo. Because this comes before the count,
  // `--demo-tags 5 --port PATH` counts two sources and is refused.
  if (line.given("--demo-anchors") || line.given("--demo-tags")) request.demo = true;
  const int sources =
      int(request.demo) + int(!request.port.empty()) + int(!request.capture.empty());
  if (sources > 1) return usageError("give one of --port, --demo and --capture, not several");
  if (sources == 0)
    return usageError("give the receiver's port (--port PATH), --demo or --capture FILE");
  if (!request.sessionPath.empty() && !request.sessionsDir.empty())
    return usageError("give --session or --sessions, not both");
  // Asks whether the options were given, not what they hold: `--rotate-hours 1` stores the same
  // value as the default. Without --session they are accepted even when --sessions is absent,
  // since they then apply to the default folder.
  if ((line.given("--keep-days") || line.given("--keep-gb") || line.given("--rotate-hours")) &&
      !request.sessionPath.empty())
    return usageError(
        "--keep-days, --keep-gb and --rotate-hours apply to a folder of sessions: give --sessions "
        "DIR");
  // The field starts at one hour, which must not make a run with a named file switch to another
  // one.
  if (!request.sessionPath.empty()) request.rotateMicros.reset();
  // A station names its sessions with or without a broker; the live output names it too.
  if (!request.station.empty() && request.liveOutput.url)
    request.liveOutput.station = request.station;
  if (request.sessionPath.empty() && request.sessionsDir.empty()) {
    request.sessionsDir = defaultSessionsDirectory();
    if (request.sessionsDir.empty())
      return usageError("no folder for sessions: HOME is not set; give --session or --sessions");
  }
  return request;
}

}  // namespace velk::cli
