#include "app/shell/pipeline_host.h"

#include "link/same_receiver.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "app/shell/receiver_port_actions.h"
#include "app/shell/table_csv_export.h"

namespace velk {
namespace {

// The wall clock at session time 0 of `loop`.
std::int64_t wallOriginOf(const EventLoop& loop) {
  const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return wall.count() - loop.now().count();
}

}  // namespace

PipelineHost::PipelineHost(EventLoop& pipelineLoop, EventLoop& screenLoop, Delivery delivery,
                           Pipeline& pipeline, ReceiverLink& link, DiagnosticOutput& diagnostics,
                           ScreenMessages& messages, HandOver handOver)
    : pipelineLoop_(pipelineLoop),
      screenLoop_(screenLoop),
      delivery_(delivery),
      pipeline_(pipeline),
      link_(link),
      diagnostics_(diagnostics),
      messages_(messages),
      handOver_(std::move(handOver)),
      sessionFile_(pipeline.store().sessionFile()),
      relay_([this] { changed(); }),
      output_(pipelineLoop, pipeline, link, pipeline.diagnostics(), messages) {
  pipeline_.addSink(&relay_);
  // After the relay: the screens hear of a track before the crossing it confirms. The zones
  // change as the operator draws them (setZones); each crossing goes to the session file, then
  // to the screens and the live output, dated by the wall clock too.
  pipeline_.watchZones(ZoneWatching{{}, {}, wallOriginOf(pipelineLoop)});
  pipelineObserver_ = pipeline_.addObserver([this] { changed(); });
  portLostListener_ =
      link_.addPortLostListener([this](const std::string& error) { handlePortLost(error); });
  serviceObserver_ = link_.addObserver([this] {
    if (link_.portLabel()) lostPort_.reset();
    changed();
  });
}

PipelineHost::~PipelineHost() {
  link_.removeObserver(serviceObserver_);
  link_.removePortLostListener(portLostListener_);
  pipeline_.removeObserver(pipelineObserver_);
  pipeline_.removeSink(&relay_);
}

// With Posted the command returns before its task runs, so tasks capture arguments by value, even
// those that come in as references, such as exportCsv()'s directory and time.
void PipelineHost::onPipeline(Task task) {
  if (delivery_ == Delivery::AtOnce) {
    task();
    return;
  }
  pipelineLoop_.post(std::move(task));
}

void PipelineHost::onScreen(Task task) {
  // flush() and exportCsv() pass their callback straight on; an empty one ends here, since calling
  // an empty std::function throws.
  if (!task) return;
  if (delivery_ == Delivery::AtOnce) {
    task();
    return;
  }
  screenLoop_.post(std::move(task));
}

// ---- commands ----

void PipelineHost::scanPorts(std::function<void(std::vector<std::string>)> done) {
  onPipeline([this, done = std::move(done)]() mutable {
    std::vector<std::string> ports = scanReceiverPorts(link_, diagnostics_);
    if (namedPort_ && std::find(ports.begin(), ports.end(), *namedPort_) == ports.end())
      ports.push_back(*namedPort_);
    onScreen([done = std::move(done), ports = std::move(ports)]() mutable {
      if (done) done(std::move(ports));
    });
  });
}

void PipelineHost::connectPort(const std::string& name) {
  onPipeline([this, name] {
    stopAwaiting();
    if (namedPort_ && name == *namedPort_) {
      if (!link_.holdsOpen(name)) link_.connect(name);
      return;
    }
    connectReceiverPort(link_, name, diagnostics_);
  });
}

void PipelineHost::closePort() {
  onPipeline([this] {
    stopAwaiting();
    closeReceiverPort(*pipeline_.buffer(), link_, diagnostics_);
  });
}

void PipelineHost::connectWhenPresent(const std::string& name) {
  onPipeline([this, name] {
    if (link_.holdsOpen(name)) return;
    awaitPort(name, /*tryNow=*/true);
  });
}

void PipelineHost::surveyAgain() {
  onPipeline([this] { pipeline_.surveyAgain(); });
}

void PipelineHost::surveyAgainWholeLayout() {
  onPipeline([this] { pipeline_.surveyAgainWholeLayout(); });
}

void PipelineHost::setHeights(InstallationHeights heights) {
  onPipeline(
      [this, heights = std::move(heights)]() mutable { pipeline_.setHeights(std::move(heights)); });
}

void PipelineHost::flush(Done done) {
  onPipeline([this, done = std::move(done)]() mutable {
    pipeline_.store().flush();
    onScreen(std::move(done));
  });
}

void PipelineHost::exportCsv(const std::filesystem::path& csvDirectory, const LocalTime& now,
                             Done done) {
  onPipeline([this, csvDirectory, now, done = std::move(done)]() mutable {
    exportTableCsv(pipeline_.store(), csvDirectory, now, diagnostics_);
    onScreen(std::move(done));
  });
}

void PipelineHost::applyLiveOutput(std::optional<MqttSettings> settings) {
  onPipeline([this, settings = std::move(settings)]() mutable {
    output_.apply(std::move(settings));
    // The snapshot includes the live output's figures, but no observer registered here reports
    // them.
    changed();
  });
}

void PipelineHost::setLiveOutputSiteFrame(std::optional<SiteFrame> frame) {
  onPipeline(
      [this, frame = std::move(frame)]() mutable { output_.setSiteFrame(std::move(frame)); });
}

void PipelineHost::setLiveOutputDeviceNames(DeviceNameMap names) {
  onPipeline(
      [this, names = std::move(names)]() mutable { output_.setDeviceNames(std::move(names)); });
}

void PipelineHost::recordDeviceNames(DeviceNameMap names) {
  onPipeline([this, names = std::move(names)] {
    DeviceNameMap changed;
    for (const auto& [id, name] : names) {
      const auto recorded = recordedNames_.find(id);
      if (recorded == recordedNames_.end() || recorded->second != name) changed.emplace(id, name);
    }
    if (changed.empty()) return;
    // A write that fails is said by the store; the names are tried again with the next change.
    if (!pipeline_.store().recordDeviceNames(changed)) return;
    for (auto& [id, name] : changed) recordedNames_[id] = std::move(name);
  });
}

void PipelineHost::recordSiteFrame(std::optional<SiteFrame> frame) {
  onPipeline([this, frame] {
    RunContext context = recordedContext_;
    context.siteFrame.reset();
    if (frame)
      context.siteFrame = RecordedSiteFrame{frame->mirrored, frame->rotationRadians, frame->offsetX,
                                            frame->offsetY};
    // Nothing new, nothing written: a run that never had a frame writes no row at all.
    if (context == recordedContext_) return;
    if (pipeline_.store().recordRunContext(context)) recordedContext_ = std::move(context);
  });
}

void PipelineHost::publishLiveAlerts(std::string payload) {
  onPipeline([this, payload = std::move(payload)]() mutable {
    output_.publishAlerts(std::move(payload));
  });
}

void PipelineHost::recordAlertChanges(std::vector<StoredAlertEvent> changes) {
  onPipeline([this, changes = std::move(changes)] {
    // A write that fails is said by the store, once.
    for (const StoredAlertEvent& change : changes)
      if (!pipeline_.store().insertAlertEvent(change)) return;
    pipeline_.store().flush();
  });
}

void PipelineHost::setZones(std::vector<Zone> surveyZones) {
  onPipeline(
      [this, zones = std::move(surveyZones)]() mutable { pipeline_.setZones(std::move(zones)); });
}

// ---- hand-over ----

LinkFigures PipelineHost::link() const {
  LinkFigures link;
  if (link_.portLabel() && link_.lastPort()) link.connectedPort = link_.lastPort()->name();
  link.lostPort = lostPort_;
  link.awaitedPort = awaitedPort_;
  return link;
}

PipelineSnapshot PipelineHost::snapshot() const {
  PipelineSnapshot snapshot;
  snapshot.devices = pipeline_.devices();
  snapshot.layout = pipeline_.layout();
  snapshot.tagPositions = pipeline_.tagPositions();
  snapshot.pairScores = pipeline_.pairScores();
  snapshot.status = pipeline_.status();
  snapshot.link = link();
  snapshot.liveOutput = output_.figures();
  return snapshot;
}

void PipelineHost::changed() {
  if (delivery_ == Delivery::AtOnce) {
    handOverNow();
    return;
  }
  scheduleHandOver(Micros{kHandOverMicros});
}

void PipelineHost::scheduleHandOver(Micros delay) {
  // Changes join a pending hand-over: with none pending, changes at 0, 5 and 12 ms leave as one
  // snapshot after about 16 ms.
  if (handOverDue_) return;
  handOverDue_ = true;
  // A task of its own: it runs between two of the pipeline's tasks, never inside a frame pass, a
  // cycle's commit or a solver reply, so the snapshot is never part of one.
  pipelineLoop_.postDelayed(delay, [this] {
    // Cleared first, because handOverNow() may schedule the next hand-over, which the guard above
    // would refuse while the flag is set.
    handOverDue_ = false;
    handOverNow();
  });
}

// Schedules its own successor while the phase is Publishing, so the figures go out again without a
// pipeline change.
void PipelineHost::handOverNow() {
  if (handOver_) handOver_(snapshot(), relay_.take());
  if (delivery_ == Delivery::Posted && output_.figures().phase == LiveOutputPhase::Publishing)
    scheduleHandOver(Micros{kLiveOutputFiguresMicros});
}

void PipelineHost::handlePortLost(const std::string& error) {
  pipeline_.dropOpenCycle();
  lostPort_ = link_.lastPort() ? link_.lastPort()->name() : std::string("the receiver's port");
  if (link_.lastPort()) {
    lostDescription_ = describePort(*link_.lastPort());
  } else {
    lostDescription_.reset();
  }
  refusalSaid_.reset();
  messages_.post("Port lost (" + error + "). Check the cable: the port is tried again every " +
                 std::to_string(kRetryPortMicros / 1'000'000) + " s or so.");
  changed();
  // By its name: a receiver plugged in again, or a terminal opened again, comes back under it.
  // Not at once: the device that just failed is given a moment to go or settle.
  if (link_.lastPort()) awaitPort(link_.lastPort()->name(), /*tryNow=*/false);
}

void PipelineHost::stopAwaiting() {
  if (!awaitedPort_) return;
  awaitedPort_.reset();
  ++awaitGeneration_;
  changed();
}

void PipelineHost::awaitPort(const std::string& name, bool tryNow) {
  awaitedPort_ = name;
  changed();
  const std::uint64_t generation = ++awaitGeneration_;
  if (tryNow) {
    tryAwaitedPort(generation);
  } else {
    retryLater(generation);
  }
}

void PipelineHost::retryLater(std::uint64_t generation) {
  pipelineLoop_.postDelayed(Micros{kRetryPortMicros},
                            [weak = std::weak_ptr<PipelineHost*>(self_), generation] {
                              if (const auto self = weak.lock())
                                (*self)->tryAwaitedPort(generation);
                            });
}

bool PipelineHost::portPresent(const std::string& name) {
  std::error_code ec;
  bool present = !name.empty() && name.front() == '/' && std::filesystem::exists(name, ec);
  if (!present) {
    try {
      const std::vector<std::string> names = link_.backend().listPortNames();
      present = std::find(names.begin(), names.end(), name) != names.end();
    } catch (const PortError&) {
      present = false;  // the listing failed: tried again at the next turn
    }
  }
  if (!present) return false;
  if (namedPort_ && name == *namedPort_) return true;
  NullDiagnostics quiet;  // a port that cannot be looked up is simply not there yet
  return usbProductOf(link_.backend(), name, quiet) == kReceiverProduct;
}

void PipelineHost::tryAwaitedPort(std::uint64_t generation) {
  if (generation != awaitGeneration_ || !awaitedPort_) return;
  const std::string name = *awaitedPort_;
  if (link_.portLabel()) {
    // Another port was connected meanwhile: nothing is awaited any more.
    awaitedPort_.reset();
    changed();
    return;
  }
  std::optional<std::string> target;
  std::string because;
  if (portPresent(name)) {
    target = name;
  } else {
    // Gone: when it appears again, why it cannot open is said again.
    refusalSaid_.reset();
    // Plugged into another socket, or enumerated anew, the receiver comes back under another
    // name: the same USB device is found by its description. Its match is its identity, so a
    // port named by its path (an adapter of another product) is taken too.
    if (lostDescription_ && lostDescription_->name == name) {
      if (const std::optional<SameReceiver> same =
              findSameReceiver(*lostDescription_, describePorts(link_.backend()))) {
        target = same->name;
        because = same->because;
      }
    }
  }
  if (target) {
    const std::optional<std::string> refused = link_.tryConnect(*target);
    if (link_.portLabel()) {
      awaitedPort_.reset();
      lostDescription_.reset();
      refusalSaid_.reset();
      if (*target == name) {
        messages_.post("Connected to " + name + ".");
      } else {
        const std::string line = "The receiver of " + name + " is back as " + *target + " (" +
                                 because + "): connected to " + *target + ".";
        diagnostics_.writeLine(line);
        messages_.post(line);
      }
      changed();
      return;
    }
    if (refused && refusalSaid_ != refused) {
      // Present and refusing (permission denied, busy): said once for this appearance, not at
      // every try.
      diagnostics_.writeLine(*refused);
      messages_.post(*refused);
      refusalSaid_ = refused;
    }
  }
  retryLater(generation);
}

}  // namespace velk
