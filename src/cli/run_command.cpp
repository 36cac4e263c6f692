#include <malloc.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/commands.h"
#include "cli/run_command_line.h"
#include "cli/run_status.h"
#include "cli/scoped_loop.h"
#include "cli/site_frame_holder.h"
#include "cli/site_frame_zones.h"
#include "cli/stop_signals.h"
#include "cli/usage_error.h"
#include "cli/wall_clock_loop.h"
#include "core/output/mqtt_publisher.h"
#include "core/pipeline/pipeline.h"
#include "core/store/session_lock.h"
#include "core/store/session_names.h"
#include "core/store/session_retention.h"
#include "core/zones/zone_monitor.h"
#include "link/capture_port_backend.h"
#include "link/demo/demo_receiver_backend.h"
#include "link/named_port_backend.h"
#include "link/receiver_link.h"
#include "link/same_receiver.h"

namespace velk::cli {
namespace {

namespace fs = std::filesystem;

// How often a port that is not connected is looked for, the status is looked at, and the
// sessions folder is pruned.
constexpr Micros kLookForPortEvery{1'000'000};
constexpr Micros kStatusEvery{1'000'000};
// How often memory freed after a burst goes back to the system (see returnFreedMemoryLater).
constexpr Micros kTrimEvery{60'000'000};
constexpr Micros kPruneEvery{3'600'000'000};
// The longest wait for the broker once the run is stopped.
constexpr std::chrono::seconds kLiveOutputDrainOnStop{5};

void say(const std::string& line) {
  std::fprintf(stderr, "velk-cli run: %s\n", line.c_str());
  std::fflush(stderr);
}

// The port the run reads: the demo receiver's, the capture's (named by its path) or --port.
std::string portNameOf(const RunRequest& request) {
  if (request.demo) return DemoReceiverBackend::kDefaultPortName;
  if (!request.capture.empty()) return request.capture;
  return request.port;
}

// Where the run's bytes come from. Throws PortError when the capture cannot be played.
std::unique_ptr<PortBackend> backendOf(const RunRequest& request) {
  if (request.demo) {
    sim::SceneConfig scene;
    scene.anchorCount = request.demoAnchors;
    scene.tagCount = request.demoTags;
    return std::make_unique<DemoReceiverBackend>(scene);
  }
  if (!request.capture.empty()) return std::make_unique<CapturePortBackend>(request.capture, say);
  return std::make_unique<NamedPortBackend>(say);
}

std::int64_t wallMicrosNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A new session file in `directory`, named by the local time.
fs::path newSessionIn(const fs::path& directory) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return createSessionFile(directory, local);
}

// The session this run writes: FILE, or a new file in DIR (created with its folder), after DIR
// was pruned.
fs::path sessionOf(const RunRequest& request) {
  if (!request.sessionPath.empty()) return request.sessionPath;
  fs::create_directories(request.sessionsDir);
  pruneSessions(request.sessionsDir, request.retention, std::nullopt, say);
  return newSessionIn(request.sessionsDir);
}

// The link's lines, each said once while it repeats: a port that cannot be opened is tried
// every second, and says why once, not every second.
class UnrepeatedDiagnostics final : public DiagnosticOutput {
 public:
  explicit UnrepeatedDiagnostics(DiagnosticOutput& out) : out_(out) {}
  void writeLine(std::string_view line) override {
    if (line == last_) return;
    last_ = line;
    out_.writeLine(line);
  }
  // The next line is said whatever it is (the port was read again).
  void forget() { last_.clear(); }

 private:
  DiagnosticOutput& out_;
  std::string last_;
};

// One session of a run: the pipeline writing it and its sinks, on a scoped view of the run's
// loop, so that the session can end (and a new one start) while the run goes on: what its
// pipeline left queued on the loop dies with it.
class SessionRun {
 public:
  SessionRun(EventLoop& loop, DiagnosticOutput& diagnostics,
             std::shared_ptr<DataBufferManager> buffer, const RunRequest& request,
             const fs::path& session, std::int64_t wallOrigin, MqttPublisher* publisher)
      : loop_(loop),
        publisher_(publisher),
        pipeline_(loop_, diagnostics, std::move(buffer), SolverMode::Threaded,
                  liveLocation(session, wallOrigin), request.positioning, request.heights) {
    // First among the sinks: the publisher hears each crossing before the track that confirms
    // it. Crossings are dated by the wall clock too.
    if (!request.zones.empty() || request.zonesInSiteFrame) {
      ZoneWatching watching{request.zones, {}, wallOrigin};
      if (request.zonesInSiteFrame && request.siteFrames) {
        watching.zonesOfLayout = siteFrameZones(
            *request.siteFrames, request.siteZones,
            [](const std::string& line) { std::cerr << "velk-cli run: " << line << "\n"; });
      }
      pipeline_.watchZones(std::move(watching));
    }
    // Before the publisher: the layout goes out in the frame the holder chooses for it.
    if (request.siteFrames) {
      siteFrame_ = std::make_unique<SiteFrameHolder>(
          *request.siteFrames, publisher_,
          [](const std::string& line) { std::cerr << "velk-cli run: " << line << "\n"; });
      pipeline_.addSink(siteFrame_.get());
    }
    if (publisher_ != nullptr) pipeline_.addSink(publisher_);
    // Each session says which station wrote it, a rotated one too: its readers have no other
    // way to tell one station's sessions from another's (a failed write is said as any is).
    if (!request.station.empty())
      pipeline_.store().recordRunContext(RunContext{request.station, {}});
  }

  ~SessionRun() {
    if (publisher_ != nullptr) pipeline_.removeSink(publisher_);
    if (siteFrame_) pipeline_.removeSink(siteFrame_.get());
  }

  Pipeline& pipeline() { return pipeline_; }
  const Pipeline& pipeline() const { return pipeline_; }

  // The open cycle dropped (its stream goes on in the next session, or not at all) and every
  // update committed.
  void finish() {
    pipeline_.dropOpenCycle();
    pipeline_.flush();
  }

 private:
  static StoreLocation liveLocation(const fs::path& session, std::int64_t wallOrigin) {
    // A live session cannot be recorded again: every commit waits for the disk. Its cycles are
    // timed by the wall clock: the loop's clock plus the wall clock at the loop's start.
    StoreLocation location{session, SessionSync::Durable};
    location.run.clock = RunClock::Wall;
    location.run.clockOriginMicros = wallOrigin;
    return location;
  }

  ScopedLoop loop_;  // before the pipeline, which posts through it
  MqttPublisher* const publisher_;
  Pipeline pipeline_;
  std::unique_ptr<SiteFrameHolder> siteFrame_;  // with --site-frame
};

// The live run: the receiver's link feeding the session being written, on the wall clock; with
// --sessions a new session every --rotate-hours, the folder pruned at each.
class LiveRun {
 public:
  LiveRun(const RunRequest& request, const fs::path& session, MqttPublisher* publisher,
          std::unique_ptr<PortBackend> backend)
      : request_(request),
        publisher_(publisher),
        wallOrigin_(wallMicrosNow() - loop_.now().count()),
        diagnostics_(/*flushEachLine=*/true),
        buffer_(std::make_shared<DataBufferManager>()),
        backend_(std::move(backend)),
        portName_(portNameOf(request)),
        linkDiagnostics_(diagnostics_),
        link_(loop_, linkDiagnostics_, *backend_, buffer_, [this] {
          if (session_) session_->pipeline().runFramePass();
        }) {
    // A live run's messages carry the wall-clock time of their events, as the app's do.
    if (publisher_ != nullptr) publisher_->setWallClockOrigin(wallOrigin_);
    startSession(session);
    if (!request.demo) link_.readPortsWithoutUsbSerial();
    link_.addPortLostListener([this](const std::string&) {
      // The stream broke off: its open cycle can never be completed.
      if (session_) session_->pipeline().dropOpenCycle();
      lost_ = true;
      // What the receiver is, should it come back under another name.
      if (link_.lastPort()) lostDescription_ = describePort(*link_.lastPort());
    });
  }

  // Runs until a stop signal or the end of --for; returns the signal (0 for --for).
  int run() {
    lookForPort();
    watchStatus();
    returnFreedMemoryLater();
    if (!request_.sessionsDir.empty()) {
      pruneLater();
      if (request_.rotateMicros) rotateLater();
    }
    const std::optional<std::int64_t> end =
        request_.forMicros ? std::optional(loop_.now().count() + *request_.forMicros)
                           : std::nullopt;
    loop_.runUntil(
        [&] { return StopSignals::stopSignal() != 0 || (end && loop_.now().count() >= *end); });
    return StopSignals::stopSignal();
  }

  // The port closed, the open cycle dropped, every update committed, the session closed.
  void finish() {
    link_.disconnectFromDevice();
    loop_.runPending();
    session_->finish();
    loop_.runPending();
    say(status_.last(figures(), loop_.now().count()));
    last_ = session_->pipeline().status();
    session_.reset();
  }

  // The last session's status, once finished.
  const PipelineStatus& lastStatus() const { return last_; }
  const fs::path& sessionFile() const { return sessionFile_; }

 private:
  void startSession(const fs::path& session) {
    session_ = std::make_unique<SessionRun>(loop_, diagnostics_, buffer_, request_, session,
                                            wallOrigin_, publisher_);
    sessionFile_ = session;
  }

  RunFigures figures() const {
    RunFigures figures;
    figures.port = portName_;
    figures.connected = link_.portLabel().has_value();
    figures.lost = lost_;
    if (session_) figures.pipeline = session_->pipeline().status();
    // The run's figures, over every session it wrote.
    figures.pipeline.framesPassed += framesBefore_;
    figures.pipeline.rowsStored += rowsBefore_;
    if (publisher_ != nullptr) figures.liveOutput = publisher_->state();
    return figures;
  }

  // A port not connected is opened as soon as it is there: at the start, and again after it
  // went away. A failed open is said once, not every second.
  void lookForPort() {
    if (!link_.portLabel()) {
      std::error_code ec;
      if (request_.demo || !request_.capture.empty() || fs::exists(portName_, ec)) {
        link_.connect(portName_);
        if (link_.portLabel()) connectedAgain();
      } else {
        // Gone: when it appears again, why it cannot be opened is said again.
        linkDiagnostics_.forget();
        lookForSameReceiver();
      }
    }
    loop_.postDelayed(kLookForPortEvery, [this] { lookForPort(); });
  }

  void connectedAgain() {
    lost_ = false;
    lostDescription_.reset();
    linkDiagnostics_.forget();
  }

  // A lost receiver whose name does not return may be back under another (plugged into another
  // socket, enumerated anew): the one port with its USB description is read from then on.
  void lookForSameReceiver() {
    if (!lost_ || !lostDescription_ || lostDescription_->name != portName_) return;
    const std::optional<SameReceiver> same =
        findSameReceiver(*lostDescription_, describePorts(*backend_));
    if (!same) return;
    link_.connect(same->name);
    if (!link_.portLabel()) return;
    say("port " + portName_ + " is back as " + same->name + " (" + same->because + "): reading " +
        same->name);
    portName_ = same->name;
    connectedAgain();
  }

  void watchStatus() {
    if (const std::optional<std::string> line = status_.due(figures(), loop_.now().count()))
      say(*line);
    loop_.postDelayed(kStatusEvery, [this] { watchStatus(); });
  }

  // A run that fell behind (the machine busy, the process stopped) catches up with every slot it
  // owes the solver at once, and the allocator keeps the memory of that burst once it is freed:
  // a station would carry a stall's high-water mark for weeks. Once a minute it goes back.
  void returnFreedMemoryLater() {
    loop_.postDelayed(kTrimEvery, [this] {
      ::malloc_trim(0);
      returnFreedMemoryLater();
    });
  }

  void pruneLater() {
    loop_.postDelayed(kPruneEvery, [this] {
      pruneSessions(request_.sessionsDir, request_.retention, sessionFile_, say);
      pruneLater();
    });
  }

  // The session so far is closed and a new one takes the stream over from the next byte: the
  // cycle open at the switch is dropped, and the new session's survey runs again (15 s without
  // positions). Then the folder is pruned, the closed session now among the finished ones.
  void rotateLater() {
    loop_.postDelayed(Micros{*request_.rotateMicros}, [this] {
      try {
        const fs::path next = newSessionIn(request_.sessionsDir);
        session_->finish();
        const PipelineStatus done = session_->pipeline().status();
        framesBefore_ += done.framesPassed;
        rowsBefore_ += done.rowsStored;
        session_.reset();
        startSession(next);
        say("session " + next.string());
        pruneSessions(request_.sessionsDir, request_.retention, sessionFile_, say);
      } catch (const std::exception& error) {
        // The session goes on being written: better one long session than none.
        say("cannot start a new session: " + std::string(error.what()));
      }
      rotateLater();
    });
  }

  const RunRequest& request_;
  MqttPublisher* const publisher_;
  WallClockLoop loop_;
  const std::int64_t wallOrigin_;  // the wall clock at the loop's time 0, microseconds since 1970
  StdoutDiagnostics diagnostics_;
  std::shared_ptr<DataBufferManager> buffer_;
  std::unique_ptr<PortBackend> backend_;
  std::string portName_;  // the receiver's port; its new name once it came back under one
  UnrepeatedDiagnostics linkDiagnostics_;
  std::unique_ptr<SessionRun> session_;  // before the link, which feeds it
  fs::path sessionFile_;
  ReceiverLink link_;
  RunStatusLines status_;
  PipelineStatus last_;
  std::int64_t framesBefore_ = 0;  // of the sessions closed so far
  std::int64_t rowsBefore_ = 0;
  bool lost_ = false;
  std::optional<PortDescription> lostDescription_;
};

// The session this run writes, said; nothing when it cannot be made (said too).
std::optional<fs::path> openSession(const RunRequest& request) {
  try {
    const fs::path session = sessionOf(request);
    say("session " + session.string());
    return session;
  } catch (const std::exception& error) {
    say(error.what());
    return std::nullopt;
  }
}

// The live output's publisher, when one was asked for, named by the receiver's port.
std::unique_ptr<MqttPublisher> publisherOf(const MqttSettingsResult& mqtt,
                                           const RunRequest& request) {
  if (!mqtt.settings) return nullptr;
  return makeMqttPublisher(*mqtt.settings, portNameOf(request), say);
}

// How the live run ended: the stop signal (0 after --for), the last session's status and file.
struct RunEnd {
  int signal = 0;
  PipelineStatus last;
  fs::path session;
};

// The live run from its first session to a stop. 0, or the exit status once the reason has been
// said.
int runLive(const RunRequest& request, const fs::path& session, MqttPublisher* publisher,
            std::unique_ptr<PortBackend> backend, RunEnd& end) {
  try {
    LiveRun live(request, session, publisher, std::move(backend));
    end.signal = live.run();
    live.finish();
    end.last = live.lastStatus();
    end.session = live.sessionFile();
  } catch (const SessionBusyError& error) {
    say(error.what());
    return 2;
  } catch (const NotASessionError& error) {
    say(error.what());
    return 2;
  } catch (const std::exception& error) {
    say(error.what());
    return 1;
  }
  return 0;
}

// The session is closed (its journal files are gone): the broker is given a while for what is
// still queued, and what it did not get is said.
void drainLiveOutput(MqttPublisher* publisher) {
  if (publisher == nullptr || publisher->drain(kLiveOutputDrainOnStop)) return;
  const MqttPublisherState state = publisher->state();
  say("live output to " + state.broker + ": " + std::to_string(state.queued) +
      " messages not delivered within " + std::to_string(kLiveOutputDrainOnStop.count()) + " s");
}

// The closing line, then the exit status: a session that stopped saving fails the run; a hang-up
// says so; a stop signal or the end of --for is a run that went well.
int sayStopped(const RunEnd& end) {
  say("stopped" + std::string(end.signal == 0 ? " after --for" : "") + "; " +
      std::to_string(end.last.cyclesSafe) + " cycles committed to " + end.session.string());
  if (!end.last.notSaving.empty()) return 1;
  if (end.signal == SIGHUP) return stoppedStatus(SIGHUP);
  return 0;
}

}  // namespace

int runRunCommand(const std::vector<std::string>& args) {
  // Before anything is created: a stop from here on ends the run cleanly.
  const StopSignals stopSignals;
  std::variant<RunRequest, int> read = readRunCommandLine(args);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const RunRequest& request = std::get<RunRequest>(read);
  const MqttSettingsResult mqtt = resolveMqttSettings(request.liveOutput);
  if (!mqtt.error.empty()) return commandUsageError("run", mqtt.error);

  // Before the session: a capture that cannot be played leaves no empty session behind.
  std::unique_ptr<PortBackend> backend;
  try {
    backend = backendOf(request);
  } catch (const PortError& error) {
    say(error.what());
    return 2;
  }
  const std::optional<fs::path> session = openSession(request);
  if (!session) return 1;
  const std::unique_ptr<MqttPublisher> publisher = publisherOf(mqtt, request);
  RunEnd end;
  if (const int status = runLive(request, *session, publisher.get(), std::move(backend), end);
      status != 0)
    return status;
  drainLiveOutput(publisher.get());
  return sayStopped(end);
}

}  // namespace velk::cli
