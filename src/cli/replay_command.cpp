#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "cli/replay.h"
#include "cli/replay_timing.h"
#include "cli/session_paths.h"
#include "cli/usage_error.h"
#include "core/capture/capture_stream.h"
#include "core/export/csv_export.h"
#include "core/export/replacing_file.h"
#include "core/export/session_csv_export.h"
#include "core/output/mqtt_options.h"
#include "core/output/mqtt_publisher.h"
#include "core/output/not_saving_text.h"
#include "core/store/measurement_store.h"
#include "core/store/session_lock.h"
#include "core/zones/zone_set.h"

namespace velk::cli {
namespace {

constexpr const char* kReplayUsage =
    R"(usage: velk-cli replay CAPTURE --csv OUT [--session FILE [--overwrite]] [--chunk N] [--baud B]
                      [--timing FILE] [--zones FILE] [--trace] [--positioning MODE]
                      [--mqtt URL [--mqtt-...]]

Feeds a capture through the processor on a virtual clock and writes the whole measurement
table to OUT as CSV, exactly as the desktop export writes it.

  CAPTURE         a timed capture (as `velk --record` and `velk-cli simulate` write) or the raw
                  bytes of the receiver's stream
  --csv OUT       the CSV file to write
  --session FILE  keep the table in the session file FILE, which stays behind (see
                  `velk-cli export`); without it the table lives in a hidden session file beside
                  OUT, removed at the end. Memory stays bounded whatever the table's size.
  --overwrite     replace FILE when it exists (without it, an existing FILE is refused)
  --chunk N       raw captures: bytes per chunk (default 64)
  --baud B        raw captures: the link's pace in baud, 10 bits per byte (default 9600)
  --positioning MODE
                  specified (the default) or robust: robust surveys the whole layout at
                  once, discounts ranges that read long (walls, bodies) in each slot's
                  position and tracks each tag with a motion filter; the CSV's columns mean
                  the same in both
  --zones FILE    watch the zones of FILE: each tag's smoothed track entering and leaving them
                  (after 0.5 s inside, or outside) is recorded in the session; `velk-cli events`
                  lists them. FILE is JSON: {"frame": "survey", "zones": [{"name": "bay 1",
                  "polygon": [[x_mm, y_mm], ...]}]}; replays know no site frame, so zones
                  are given in the survey's frame
  --timing FILE   writes the process's CPU time to FILE each time the stream's clock passes a
                  whole second, with the solver's minimisations so far and their time, and the
                  CPU time of the pipeline's thread and of the live output's thread (benchmarks)
  --trace         also writes the trace lines: one "FIL_X length = N" per visit of the track
                  smoothing to a tag (millions per minute in a large installation)

Live output (see docs/live-output.md): the layout, raw positions, smoothed tracks and device
records are published to an MQTT broker as the replay computes them.
)";

constexpr const char* kReplayNotes = R"(
Timed captures are replayed at their recorded times; --chunk and --baud do not apply.
Diagnostic lines go to standard output. The same capture and options always give the same CSV.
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
Each processed cycle is committed to the session file as it is stored, so a replay that is
killed leaves a session with every cycle committed before the kill.
Exit status: 0 on success (an empty table writes no file and leaves an older OUT as it was),
1 on a bad capture, an output or session that cannot be written, 2 on bad options (also when
OUT is the capture, FILE or FILE's -wal or -shm, FILE is the capture, FILE exists without
--overwrite, FILE is being written by another process, CAPTURE is an SQLite file such as a
session, or the live output's settings are wrong), 3 when the replay is done and OUT written but
the live output lost messages (1 wins over 3). A capture cut inside a record is not a bad
capture: its whole records give exit 0.
A session has one writer at a time: FILE is locked for as long as the replay writes it, and
--overwrite empties it only once it holds the lock.
)";

// How long a replay waits for the broker to take what is still queued, unless
// VELK_MQTT_DRAIN_SECONDS says otherwise.
constexpr std::chrono::seconds kLiveOutputDrain{30};
constexpr std::int64_t kLongestLiveOutputDrainSeconds = 86400;

// A whole number from 1 to the largest int64, in decimal digits only (no sign, no spaces): the
// chunk size and the baud rate accept every such value, so no range is left for surprises.
bool parsePositive(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');  // 19 digits fit in 64 bits
  }
  if (parsed == 0 || parsed > static_cast<std::uint64_t>(INT64_MAX)) return false;
  value = static_cast<std::int64_t>(parsed);
  return true;
}

constexpr const char* kPositiveRange = "a whole number from 1 to 9223372036854775807";

int usageError(const std::string& message) {
  return commandUsageError("replay", message);
}

// Prints a progress line on standard error once a replay has taken more than a second.
class ProgressLine {
 public:
  void update(std::uint64_t fed, std::optional<std::uint64_t> total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - started_ < std::chrono::seconds(1) ||
        now - lastPrint_ < std::chrono::milliseconds(500))
      return;
    lastPrint_ = now;
    printed_ = true;
    if (!total) {
      std::fprintf(stderr, "\rreplay: %llu bytes", static_cast<unsigned long long>(fed));
    } else {
      const double share =
          *total == 0 ? 100.0 : 100.0 * static_cast<double>(fed) / static_cast<double>(*total);
      std::fprintf(stderr, "\rreplay: %5.1f %% of %llu bytes", share,
                   static_cast<unsigned long long>(*total));
    }
    std::fflush(stderr);
  }
  ~ProgressLine() {
    if (printed_) std::fprintf(stderr, "\rreplay: 100.0 %%\n");
  }

 private:
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastPrint_{};
  bool printed_ = false;
};

// The wait for the broker: VELK_MQTT_DRAIN_SECONDS (a whole number of seconds, 0 for none) or
// the default. A value that is not one is said on standard error and the default kept.
std::chrono::seconds liveOutputDrainTime() {
  const char* text = std::getenv("VELK_MQTT_DRAIN_SECONDS");
  if (text == nullptr) return kLiveOutputDrain;
  std::int64_t seconds = 0;
  if (std::string(text) == "0") return std::chrono::seconds(0);
  if (parsePositive(text, seconds) && seconds <= kLongestLiveOutputDrainSeconds)
    return std::chrono::seconds(seconds);
  std::cerr << "velk-cli replay: VELK_MQTT_DRAIN_SECONDS=" << text
            << " is not a whole number of seconds from 0 to " << kLongestLiveOutputDrainSeconds
            << "; waiting " << kLiveOutputDrain.count() << " s\n";
  return kLiveOutputDrain;
}

// Waits for the publisher to deliver what is queued; the line that says what it could not, with
// how many messages were lost (those still held when the wait ends are lost with the process).
std::optional<std::string> undeliveredLine(MqttPublisher& publisher, std::chrono::seconds timeout) {
  const bool drained = publisher.drain(timeout);
  const MqttPublisherState state = publisher.state();
  if (drained && state.dropped == 0) return std::nullopt;
  const std::uint64_t lost = (drained ? 0 : state.queued) + state.dropped;
  const std::string wait = " not delivered within " + std::to_string(timeout.count()) + " s";
  std::string line = "live output to " + state.broker + ": ";
  if (lost == 0) {
    // Only the layout and status, held apart from the queue, were still out.
    line += "the anchors were" + wait;
  } else {
    line += std::to_string(lost) + (lost == 1 ? " message" : " messages") + " lost (";
    if (!drained && state.queued > 0) {
      line += std::to_string(state.queued) + wait;
      if (state.dropped > 0) line += ", ";
    }
    if (state.dropped > 0) line += std::to_string(state.dropped) + " dropped on a full queue";
    line += ")";
  }
  if (!state.lastError.empty()) line += " (last error: " + state.lastError + ")";
  return line;
}

}  // namespace

int runReplayCommand(const std::vector<std::string>& args) {
  std::string capturePath;
  std::string csvPath;
  std::string sessionPath;
  bool overwrite = false;
  std::string timingPath;
  bool trace = false;
  ReplayOptions options;
  MqttOptionText mqttText;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    std::string mqttError;
    const MqttOptionMatch mqtt = takeMqttOption(args, i, mqttText, mqttError);
    if (mqtt == MqttOptionMatch::Taken) continue;
    if (mqtt == MqttOptionMatch::MissingValue) return usageError(mqttError);
    if (arg == "--help" || arg == "-h") {
      std::cout << kReplayUsage << kMqttOptionsHelp << kReplayNotes;
      return 0;
    } else if (arg == "--csv") {
      const std::string* v = value();
      if (v == nullptr) return usageError("--csv needs a file name");
      csvPath = *v;
    } else if (arg == "--session") {
      const std::string* v = value();
      if (v == nullptr) return usageError("--session needs a file name");
      sessionPath = *v;
    } else if (arg == "--overwrite") {
      overwrite = true;
    } else if (arg == "--chunk") {
      const std::string* v = value();
      std::int64_t chunk = 0;
      if (v == nullptr || !parsePositive(*v, chunk))
        return usageError(std::string("--chunk needs ") + kPositiveRange);
      options.chunk = static_cast<std::size_t>(chunk);
    } else if (arg == "--baud") {
      const std::string* v = value();
      if (v == nullptr || !parsePositive(*v, options.baud))
        return usageError(std::string("--baud needs ") + kPositiveRange);
    } else if (arg == "--positioning") {
      const std::string* v = value();
      const std::optional<PositioningMode> mode =
          v == nullptr ? std::nullopt : parsePositioningMode(*v);
      if (!mode) {
        return usageError("--positioning needs specified or robust" +
                          (v == nullptr ? std::string() : ", not '" + *v + "'"));
      }
      options.positioning = *mode;
    } else if (arg == "--zones") {
      const std::string* v = value();
      if (v == nullptr) return usageError("--zones needs a file name");
      try {
        ZoneSet zones = readZoneFile(*v);
        if (zones.frame == ZoneFrame::Site) {
          return usageError("--zones " + *v +
                            ": zones in the site frame need the site frame, which only the "
                            "desktop application knows; give them in the survey frame");
        }
        options.zones = std::move(zones.zones);
      } catch (const ZoneFileError& error) {
        return usageError(std::string("--zones ") + error.what());
      }
    } else if (arg == "--timing") {
      const std::string* v = value();
      if (v == nullptr) return usageError("--timing needs a file name");
      timingPath = *v;
    } else if (arg == "--trace") {
      trace = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (capturePath.empty()) {
      capturePath = arg;
    } else {
      return usageError("more than one capture given");
    }
  }
  if (capturePath.empty()) return usageError("no capture given");
  if (csvPath.empty()) return usageError("--csv OUT is required");
  const MqttSettingsResult mqtt = resolveMqttSettings(mqttText);
  if (!mqtt.error.empty()) return usageError(mqtt.error);

  {
    // Writing the table over an input would destroy it; compared as files, so that links and
    // other spellings of the same path are caught too, and as paths for files not there yet.
    const std::optional<std::filesystem::path> session =
        sessionPath.empty() ? std::nullopt : std::optional<std::filesystem::path>(sessionPath);
    if (const auto reason = csvClobbersInput(csvPath, session, std::filesystem::path(capturePath)))
      return usageError("--csv " + csvPath + " " + *reason);
    if (session) {
      if (samePath(capturePath, sessionPath))
        return usageError("--session " + sessionPath + " is the capture itself");
      // A session left by an earlier run is data: it is replaced only when asked. An empty file
      // holds none (a replay that stopped before its first statement leaves one).
      std::error_code ec;
      const bool emptyFile = std::filesystem::is_regular_file(sessionPath, ec) &&
                             std::filesystem::file_size(sessionPath, ec) == 0 && !ec;
      if (std::filesystem::exists(sessionPath, ec) && !emptyFile && !overwrite)
        return usageError("--session " + sessionPath +
                          " already exists (give --overwrite to replace it)");
    }
    if (isSqliteFile(capturePath)) {
      return usageError(capturePath +
                        " is an SQLite database (a session file?), not a capture; a session's "
                        "table is written as CSV by `velk-cli export " +
                        capturePath + " --csv OUT`");
    }
  }

  std::optional<CaptureStream> capture;
  try {
    capture.emplace(CaptureStream::open(capturePath));
  } catch (const std::exception& error) {
    std::cerr << "velk-cli replay: " << error.what() << "\n";
    return 1;
  }

  try {
    // Found now rather than after a long replay.
    checkReplaceable(csvPath);
  } catch (const std::exception& error) {
    std::cerr << "velk-cli replay: " << error.what() << "\n";  // names the path
    return 1;
  }

  std::optional<TemporarySession> temporary;
  try {
    if (sessionPath.empty()) {
      temporary.emplace(std::filesystem::absolute(csvPath).parent_path());
    } else {
      // The session's write lock is taken now, so that a session another process writes is
      // refused before the replay starts, and an overwritten one is emptied under the lock
      // (never removed: no other writer can slip in between); the store takes it over.
      SessionWriteLock lock = SessionWriteLock::acquire(sessionPath);
      if (overwrite) lock.clearSession();
      SessionWriteLock::handOverToNextWriter(std::move(lock));
    }
  } catch (const SessionBusyError& error) {
    std::cerr << "velk-cli replay: " << error.what() << "\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "velk-cli replay: " << error.what() << "\n";
    return 1;
  }
  // A replay can simply be run again, so its commits need not wait for the disk; a temporary
  // session is removed at the end and never waits for it at all. A file rather than memory keeps
  // the replay's memory bounded whatever the table's size, for little time on small tables.
  const StoreLocation location{temporary ? temporary->path() : std::filesystem::path(sessionPath),
                               temporary ? SessionSync::Throwaway : SessionSync::Fast};

  std::unique_ptr<MqttPublisher> publisher;
  if (mqtt.settings) {
    // Reports come from the publisher's thread; standard error keeps them apart from the
    // diagnostic lines, which stay the same whatever the broker does.
    publisher = makeMqttPublisher(*mqtt.settings, capturePath, [](const std::string& line) {
      std::fprintf(stderr, "velk-cli replay: %s\n", line.c_str());
    });
    options.sinks.push_back(publisher.get());
  }

  std::optional<ReplayTimingFile> timing;
  if (!timingPath.empty()) {
    try {
      timing.emplace(timingPath);
    } catch (const std::exception& error) {
      std::cerr << "velk-cli replay: " << error.what() << "\n";
      return 1;
    }
    options.tick = [&timing](Micros streamTime, const SolveTally& solves, bool ended) {
      timing->tick(streamTime, solves, ended);
    };
    if (publisher) timing->setOutputCpu([&publisher] { return publisher->threadCpuSeconds(); });
  }

  StdoutDiagnostics diagnostics(/*flushEachLine=*/false);
  diagnostics.setTraces(trace);
  PipelineStatus finalStatus;
  try {
    ProgressLine progress;
    replayIntoStore(
        *capture, options, diagnostics, location,
        [&](std::uint64_t fed, std::optional<std::uint64_t> total) { progress.update(fed, total); },
        &finalStatus);
  } catch (const CaptureError& error) {
    // The input changed or broke while it was read; the checks at opening passed.
    std::cerr << "velk-cli replay: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    // The session file could not be opened or is not a session.
    std::cerr << "velk-cli replay: " << error.what() << "\n";
    return 1;
  }
  // A recording cut short: its whole records were replayed.
  if (const std::optional<std::string> line = capture->cutLine())
    std::cerr << "velk-cli replay: " << *line << "\n";
  // The storage refused a write (a full disk, a file-size limit): the session stopped there, the
  // CSV below holds what was stored, and the replay has failed.
  int status = 0;
  // A temporary session goes at the end: its cycles are safe in the CSV.
  const std::optional<std::string> safeIn =
      temporary ? std::optional<std::string>("the CSV " + csvPath) : std::nullopt;
  if (const std::optional<std::string> line = notSavingText(finalStatus, safeIn)) {
    std::cerr << "velk-cli replay: " << *line << " (" << finalStatus.notSavingDetail << ")\n";
    status = 1;
  }
  try {
    exportSessionToCsv(*location.sessionFile, csvPath, diagnostics);
  } catch (const std::exception& error) {
    std::cerr << "velk-cli replay: " << error.what() << "\n";  // names the path
    status = 1;
  }
  diagnostics.flush();  // the closing lines follow every diagnostic line
  bool liveOutputShort = false;
  if (publisher) {
    if (const std::optional<std::string> line =
            undeliveredLine(*publisher, liveOutputDrainTime())) {
      std::cerr << "velk-cli replay: " << *line << "\n";
      liveOutputShort = true;
    }
    if (timing) timing->drained(publisher->state().published);
  }
  if (const std::optional<std::string> line = unsurveyedReplayLine(finalStatus))
    std::cerr << "velk-cli replay: " << *line << "\n";
  // An operator's warning, kept off the diagnostic lines so that they stay as they were.
  if (!finalStatus.layoutWarning.empty())
    std::cerr << "velk-cli replay: " << finalStatus.layoutWarning << "\n";
  // Done, but the live output did not get everything out: a status of its own, so that a script
  // can tell. A failure (1) says more and wins.
  if (status == 0 && liveOutputShort) status = 3;
  return status;
}

}  // namespace velk::cli
