#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "cli/commands.h"
#include "cli/diagnostic_choice.h"
#include "cli/replay_command_line.h"
#include "cli/replay_timing.h"
#include "cli/session_paths.h"
#include "cli/site_frame_holder.h"
#include "cli/site_frame_zones.h"
#include "cli/stop_signals.h"
#include "cli/usage_error.h"
#include "cli/whole_number_option.h"
#include "core/capture/capture_stream.h"
#include "core/export/csv_export.h"
#include "core/export/output_paths.h"
#include "core/export/replacing_file.h"
#include "core/export/session_csv_export.h"
#include "core/output/mqtt_publisher.h"
#include "core/output/not_saving_text.h"
#include "core/replay/replay.h"
#include "core/store/measurement_store.h"
#include "core/store/session_lock.h"

namespace velk::cli {
namespace {

// How long a replay waits for the broker to take what is still queued, unless
// VELK_MQTT_DRAIN_SECONDS says otherwise.
constexpr std::chrono::seconds kLiveOutputDrain{30};
constexpr std::int64_t kLongestLiveOutputDrainSeconds = 86400;

int usageError(const std::string& message) {
  return commandUsageError("replay", message);
}

// Prints a progress line on standard error once a replay has taken more than a second.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown) {}

  void update(std::uint64_t fed, std::optional<std::uint64_t> total) {
    if (!shown_) return;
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
  // A replay stopped on the way ends the line where it was.
  void stopped() { whole_ = false; }
  ~ProgressLine() {
    if (!printed_) return;
    if (whole_) {
      std::fprintf(stderr, "\rreplay: 100.0 %%\n");
    } else {
      std::fprintf(stderr, "\n");
    }
  }

 private:
  bool shown_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastPrint_{};
  bool printed_ = false;
  bool whole_ = true;
};

// The longest wait for the broker after a stop was asked for: the process is expected to end.
constexpr std::chrono::seconds kLiveOutputDrainOnStop{5};

// Why the replay should stop now: the stop signal received, SIGPIPE once standard output's
// reader has gone (its diagnostic lines would reach no one), 0 to go on. Standard output is
// looked at a few times a second, the signal on every call.
class StopCheck {
 public:
  int reason() {
    if (const int signal = StopSignals::stopSignal()) return signal;
    if (outputClosed_) return SIGPIPE;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ < std::chrono::milliseconds(100)) return 0;
    lastLook_ = now;
    outputClosed_ = standardOutputClosed();
    return outputClosed_ ? SIGPIPE : 0;
  }

 private:
  std::chrono::steady_clock::time_point lastLook_{};
  bool outputClosed_ = false;
};

const char* signalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    case SIGPIPE:
      return "a closed standard output";
    default:
      return "a signal";
  }
}

// The wait for the broker: VELK_MQTT_DRAIN_SECONDS (a whole number of seconds, 0 for none) or
// the default. A value that is not one is said on standard error and the default kept.
std::chrono::seconds liveOutputDrainTime() {
  const char* text = std::getenv("VELK_MQTT_DRAIN_SECONDS");
  if (text == nullptr) return kLiveOutputDrain;
  if (std::string(text) == "0") return std::chrono::seconds(0);
  const std::optional<std::int64_t> seconds = positiveWholeNumber(text);
  if (seconds && *seconds <= kLongestLiveOutputDrainSeconds) return std::chrono::seconds(*seconds);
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

// Paths the replay must not use: writing the table over an input would destroy it (compared
// as files, so that links and other spellings of the same path are caught too, and as paths for
// files not there yet); an output is never written over a pipe, a device, a directory, a session
// or a database another process has open; and a session left by an earlier run, or any other
// file at FILE, is data, replaced only when asked and only when it is a session or empty.
std::optional<std::string> refusedPaths(const ReplayRequest& request) {
  const std::string& capturePath = request.capturePath;
  const std::string& sessionPath = request.sessionPath;
  const std::optional<std::filesystem::path> session =
      sessionPath.empty() ? std::nullopt : std::optional<std::filesystem::path>(sessionPath);
  const std::filesystem::path capture(capturePath);
  if (const auto reason = csvClobbersInput(request.csvPath, session, capture))
    return "--csv " + request.csvPath + " " + *reason;
  if (const auto reason = outputRefusal(request.csvPath))
    return "--csv " + request.csvPath + " " + *reason;
  if (!request.timingPath.empty()) {
    if (const auto reason = csvClobbersInput(request.timingPath, session, capture))
      return "--timing " + request.timingPath + " " + *reason;
    if (samePath(request.timingPath, request.csvPath))
      return "--timing " + request.timingPath + " is the CSV itself";
    if (const auto reason = outputRefusal(request.timingPath))
      return "--timing " + request.timingPath + " " + *reason;
  }
  if (session) {
    if (samePath(capturePath, sessionPath))
      return "--session " + sessionPath + " is the capture itself";
    if (const auto reason = sessionRefusal(sessionPath, request.overwrite))
      return "--session " + sessionPath + " " + *reason;
  }
  if (const std::string& log = request.diagnostics.logPath; !log.empty()) {
    for (const auto& [path, what] :
         {std::pair<std::string, const char*>{capturePath, "the capture"},
          {request.csvPath, "OUT"},
          {sessionPath, "the session file"},
          {sessionPath.empty() ? std::string() : sessionPath + "-wal",
           "the session's -wal file"}}) {
      if (!path.empty() && samePath(log, path)) return "--log " + log + " is " + what;
    }
  }
  if (isSqliteFile(capturePath)) {
    return capturePath +
           " is an SQLite database (a session file?), not a capture; a session's table is "
           "written as CSV by `velk-cli export " +
           capturePath + " --csv OUT`";
  }
  return std::nullopt;
}

// The session the replay writes: a temporary one beside the CSV, or FILE, locked (and emptied
// with --overwrite). 0, or the exit status once the reason has been said.
int prepareSession(const ReplayRequest& request, std::optional<TemporarySession>& temporary) {
  try {
    if (request.sessionPath.empty()) {
      temporary.emplace(std::filesystem::absolute(request.csvPath).parent_path());
    } else {
      // The session's write lock is taken now, so that a session another process writes is
      // refused before the replay starts, and an overwritten one is emptied under the lock
      // (never removed: no other writer can slip in between); the store takes it over.
      SessionWriteLock lock = SessionWriteLock::acquire(request.sessionPath);
      if (request.overwrite) {
        // Looked at again under the lock: what FILE holds may have changed since.
        if (const auto reason = sessionRefusal(request.sessionPath, /*overwrite=*/true))
          return usageError("--session " + request.sessionPath + " " + *reason);
        lock.clearSession();
      }
      SessionWriteLock::handOverToNextWriter(std::move(lock));
    }
  } catch (const SessionBusyError& error) {
    std::cerr << "velk-cli replay: " << error.what() << "\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "velk-cli replay: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

// Says what went wrong, as every failure of the replay is said.
void sayFailure(const std::exception& error) {
  std::cerr << "velk-cli replay: " << error.what() << "\n";
}

// What the replay reads and writes beside the session: the capture (opened), the CSV (found
// replaceable now rather than after a long replay) and the timing file (opened before the
// session, so that one that cannot be written leaves no session). 0, or the exit status once
// the reason has been said.
int openInputs(const ReplayRequest& request, std::optional<CaptureStream>& capture,
               std::optional<ReplayTimingFile>& timing) {
  try {
    capture.emplace(CaptureStream::open(request.capturePath));
  } catch (const std::exception& error) {
    sayFailure(error);
    return 1;
  }
  try {
    checkReplaceable(request.csvPath);
  } catch (const std::exception& error) {
    sayFailure(error);  // names the path
    return 1;
  }
  if (!request.timingPath.empty()) {
    try {
      timing.emplace(request.timingPath);
    } catch (const std::exception& error) {
      sayFailure(error);
      return 1;
    }
  }
  return 0;
}

// Where the table is kept. A replay can simply be run again, so its commits need not wait for
// the disk; a temporary session is removed at the end and never waits for it at all. A file
// rather than memory keeps the replay's memory bounded whatever the table's size, for little
// time on small tables.
StoreLocation storeLocationOf(const ReplayRequest& request,
                              const std::optional<TemporarySession>& temporary) {
  return StoreLocation{temporary ? temporary->path() : std::filesystem::path(request.sessionPath),
                       temporary ? SessionSync::Throwaway : SessionSync::Fast};
}

// A line of the live output's side: standard error keeps it apart from the diagnostic lines,
// which stay the same whatever the broker does.
void sayOnStandardError(const std::string& line) {
  std::fprintf(stderr, "velk-cli replay: %s\n", line.c_str());
}

// The live output's publisher, when one was asked for (its reports come from its own thread).
std::unique_ptr<MqttPublisher> publisherOf(const MqttSettingsResult& mqtt,
                                           const std::string& capturePath) {
  if (!mqtt.settings) return nullptr;
  return makeMqttPublisher(*mqtt.settings, capturePath, sayOnStandardError);
}

// The replay's sinks, in the order they hear of what it produces: the site frame's holder before
// the publisher (the layout goes out in the frame the holder chooses for it); and, for zones kept
// in the site frame, the zones of each located layout.
void wireLiveOutput(ReplayRequest& request, MqttPublisher* publisher,
                    std::optional<SiteFrameHolder>& siteFrame) {
  ReplayOptions& options = request.options;
  if (request.siteFrames) {
    siteFrame.emplace(*request.siteFrames, publisher, sayOnStandardError);
    options.sinks.push_back(&*siteFrame);
    if (request.zonesInSiteFrame) {
      options.zonesOfLayout =
          siteFrameZones(*request.siteFrames, request.siteZones, sayOnStandardError);
    }
  }
  if (publisher != nullptr) options.sinks.push_back(publisher);
}

// --timing: the stream time and the solver's work at each chunk, and the publisher's CPU.
void wireTiming(ReplayOptions& options, std::optional<ReplayTimingFile>& timing,
                MqttPublisher* publisher) {
  if (!timing) return;
  options.tick = [&timing](Micros streamTime, const SolveTally& solves, bool ended) {
    timing->tick(streamTime, solves, ended);
  };
  if (publisher != nullptr)
    timing->setOutputCpu([publisher] { return publisher->threadCpuSeconds(); });
}

// How the replay itself ended.
struct ReplayEnd {
  PipelineStatus finalStatus;
  int stoppedBy = 0;  // the signal that stopped it before the capture's end
};

// Whether FILE was there before this replay (looked at before its session is prepared).
bool sessionExists(const ReplayRequest& request) {
  std::error_code ec;
  return !request.sessionPath.empty() && std::filesystem::exists(request.sessionPath, ec);
}

// The capture fed through the pipeline into the session. 0, or the exit status once the reason
// has been said.
int replayCaptureIntoSession(const ReplayRequest& request, CaptureStream& capture,
                             const StoreLocation& location, bool sessionExisted,
                             DiagnosticOutput& diagnostics, StopCheck& stopCheck, ReplayEnd& end) {
  std::error_code ec;
  const std::string& sessionPath = request.sessionPath;
  try {
    // A progress line is for a person watching: never into a file or a pipe, nor with -q.
    ProgressLine progress(!request.diagnostics.quiet && ::isatty(STDERR_FILENO) == 1);
    const bool whole = replayIntoStore(
        capture, request.options, diagnostics, location,
        [&](std::uint64_t fed, std::optional<std::uint64_t> total) { progress.update(fed, total); },
        &end.finalStatus);
    if (!whole) {
      progress.stopped();
      end.stoppedBy = stopCheck.reason();
    }
  } catch (const CaptureError& error) {
    // The input changed or broke while it was read; the checks at opening passed.
    sayFailure(error);
    return 1;
  } catch (const std::exception& error) {
    // The session file could not be opened or is not a session.
    sayFailure(error);
    // A FILE this replay made and never wrote holds nothing: it would only stand in the way of
    // the next replay, which takes over no file without --overwrite.
    if (!sessionExisted && !sessionPath.empty() &&
        std::filesystem::file_size(sessionPath, ec) == 0 && !ec)
      removeSessionFiles(sessionPath);
    return 1;
  }
  return 0;
}

// What the capture's reading found: damaged record framing (the records after each spot were
// replayed), and how it ended short of its end.
void sayCaptureEnd(const ReplayRequest& request, const CaptureStream& capture,
                   const ReplayEnd& end) {
  for (const std::string& line : capture.damageLines())
    std::cerr << "velk-cli replay: " << line << "\n";
  if (end.stoppedBy != 0) {
    std::cerr << "velk-cli replay: stopped by " << signalName(end.stoppedBy)
              << " before the capture's end; "
              << (request.sessionPath.empty() ? "the CSV" : "the session")
              << " holds the cycles replayed until then\n";
  } else if (const std::optional<std::string> line = capture.cutLine()) {
    // A recording cut short: its whole records were replayed.
    std::cerr << "velk-cli replay: " << *line << "\n";
  }
}

// The session's table written as the CSV. The storage may have refused a write (a full disk, a
// file-size limit): the session stopped there, the CSV holds what was stored, and the replay has
// failed. What is safe is said once it is on disk: the session's cycles at once, a temporary
// session's only once the CSV holds them. Returns the status so far (0 or 1).
int writeCsv(const ReplayRequest& request, const StoreLocation& location, bool temporary,
             DiagnosticOutput& diagnostics, ReplayEnd& end) {
  const std::string& csvPath = request.csvPath;
  PipelineStatus& finalStatus = end.finalStatus;
  int status = 0;
  const bool stopped = !finalStatus.notSaving.empty();
  const auto sayNotSaving = [&](const std::optional<std::string>& safeIn) {
    if (const std::optional<std::string> line = notSavingText(finalStatus, safeIn))
      std::cerr << "velk-cli replay: " << *line << " (" << finalStatus.notSavingDetail << ")\n";
  };
  if (stopped) {
    status = 1;
    if (!temporary) sayNotSaving(std::nullopt);
  }
  bool csvWritten = false;
  try {
    const int signalsBefore = StopSignals::stopCount();
    const SessionExportResult written = exportSessionToCsv(
        *location.sessionFile, csvPath, diagnostics, [signalsBefore](std::int64_t, std::int64_t) {
          return StopSignals::stopCount() == signalsBefore;
        });
    if (written.outcome == SessionExportResult::Outcome::Cancelled) {
      std::cerr << "velk-cli replay: stopped by " << signalName(StopSignals::stopSignal())
                << " while the CSV was written: " << csvPath << " was left as it was\n";
      end.stoppedBy = StopSignals::stopSignal();
    } else {
      csvWritten = true;
    }
  } catch (const std::exception& error) {
    sayFailure(error);  // names the path
    status = 1;
  }
  if (stopped && temporary) {
    if (csvWritten) {
      sayNotSaving("the CSV " + csvPath);
    } else {
      finalStatus.cyclesSafe = 0;  // the temporary session goes, and the CSV holds nothing
      sayNotSaving("the CSV " + csvPath + ", which could not be written");
    }
  }
  return status;
}

// Waits for the broker (shorter after a stop: the process is expected to end); true when the
// live output did not get everything out, which is said.
bool liveOutputFellShort(MqttPublisher* publisher, std::optional<ReplayTimingFile>& timing,
                         int stoppedBy) {
  if (publisher == nullptr) return false;
  bool fellShort = false;
  const std::chrono::seconds drain = stoppedBy != 0
                                         ? std::min(liveOutputDrainTime(), kLiveOutputDrainOnStop)
                                         : liveOutputDrainTime();
  if (const std::optional<std::string> line = undeliveredLine(*publisher, drain)) {
    std::cerr << "velk-cli replay: " << *line << "\n";
    fellShort = true;
  }
  if (timing) timing->drained(publisher->state().published);
  return fellShort;
}

// The closing lines on standard error: the survey that never located the anchors (said of a
// whole capture only: a replay stopped early may simply not have got there), and the operator's
// warnings, kept off the diagnostic lines so that they stay as they were.
void sayClosingLines(const ReplayEnd& end) {
  const PipelineStatus& finalStatus = end.finalStatus;
  if (const std::optional<std::string> line = unsurveyedReplayLine(finalStatus);
      line && end.stoppedBy == 0)
    std::cerr << "velk-cli replay: " << *line << "\n";
  if (!finalStatus.layoutWarning.empty())
    std::cerr << "velk-cli replay: " << finalStatus.layoutWarning << "\n";
  for (const std::string& pair : finalStatus.layoutPairWarnings)
    std::cerr << "velk-cli replay: " << pair << "\n";
  for (const std::string& estimate : finalStatus.estimates)
    std::cerr << "velk-cli replay: " << estimate << "\n";
}

// The exit status: a failure (1) says most and wins; then a stop before the end (what the replay
// did is kept, but it is not the whole replay, and a script must be able to tell); then a live
// output that did not get everything out (3).
int exitStatusOf(int status, bool liveOutputShort, int stoppedBy) {
  if (status == 0 && liveOutputShort) status = 3;
  if (status != 1 && stoppedBy != 0) status = stoppedStatus(stoppedBy);
  return status;
}

}  // namespace

int runReplayCommand(const std::vector<std::string>& args) {
  // A stop signal ends the replay between two chunks: the cycles so far are committed and
  // written to the CSV, and the temporary session goes (it is destroyed before this, so that no
  // signal can end the process with it still there). A second one during the CSV's writing
  // abandons it (an older OUT stays as it was).
  const StopSignals stopSignals;
  std::variant<ReplayRequest, int> read = readReplayCommandLine(args);
  if (const int* status = std::get_if<int>(&read)) return *status;
  ReplayRequest& request = std::get<ReplayRequest>(read);
  const MqttSettingsResult mqtt = resolveMqttSettings(request.liveOutput);
  if (!mqtt.error.empty()) return usageError(mqtt.error);
  if (const std::optional<std::string> refusal = refusedPaths(request)) return usageError(*refusal);

  std::optional<CaptureStream> capture;
  std::optional<ReplayTimingFile> timing;
  if (const int status = openInputs(request, capture, timing); status != 0) return status;
  const bool sessionExisted = sessionExists(request);
  std::optional<TemporarySession> temporary;
  if (const int status = prepareSession(request, temporary); status != 0) return status;
  const StoreLocation location = storeLocationOf(request, temporary);

  const std::unique_ptr<MqttPublisher> publisher = publisherOf(mqtt, request.capturePath);
  std::optional<SiteFrameHolder> siteFrame;
  wireLiveOutput(request, publisher.get(), siteFrame);
  wireTiming(request.options, timing, publisher.get());
  StopCheck stopCheck;
  request.options.stop = [&stopCheck] { return stopCheck.reason() != 0; };
  std::optional<ChosenDiagnostics> chosen;
  try {
    chosen.emplace(request.diagnostics);
  } catch (const std::exception& error) {
    sayFailure(error);  // names the log
    return 1;
  }
  ChosenDiagnostics& diagnostics = *chosen;
  if (request.trace && !request.diagnostics.quiet) diagnostics.setTraces(true);

  ReplayEnd end;
  if (const int status = replayCaptureIntoSession(request, *capture, location, sessionExisted,
                                                  diagnostics, stopCheck, end);
      status != 0)
    return status;
  sayCaptureEnd(request, *capture, end);
  const int status = writeCsv(request, location, temporary.has_value(), diagnostics, end);
  diagnostics.flush();  // the closing lines follow every diagnostic line
  const bool liveOutputShort = liveOutputFellShort(publisher.get(), timing, end.stoppedBy);
  sayClosingLines(end);
  return exitStatusOf(status, liveOutputShort, end.stoppedBy);
}

}  // namespace velk::cli
