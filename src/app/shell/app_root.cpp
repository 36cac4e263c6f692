#include "app/shell/app_root.h"

#include <QCoreApplication>

#include "core/solver/solve_pool.h"

namespace velk {
namespace {

std::unique_ptr<CombinedPortBackend> portsFor(PortBackend& serialPorts, DemoReceiverBackend* demo) {
  std::vector<PortBackend*> backends{&serialPorts};
  if (demo != nullptr) backends.push_back(demo);
  return std::make_unique<CombinedPortBackend>(backends);
}

// The log's first line of this run, before any stage writes one.
DiagnosticOutput& startedLog(DiagnosticOutput& log, const StoreLocation& location) {
  log.writeLine(sessionStartLine(location.sessionFile, QDateTime::currentDateTime(),
                                 QCoreApplication::applicationPid()));
  return log;
}

// A live session's cycles are timed by the wall clock: the loop's clock counts from when it
// started, so the wall clock then is the origin.
StoreLocation liveRun(StoreLocation location, const EventLoop& loop) {
  location.run.clock = RunClock::Wall;
  location.run.clockOriginMicros =
      QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000 - loop.now().count();
  return location;
}

// The simulated installation the demo receiver plays.
sim::SceneConfig demoScene(const AppOptions& options) {
  sim::SceneConfig scene;
  scene.anchorCount = options.demoAnchors;
  scene.tagCount = options.demoTags;
  return scene;
}

}  // namespace

AppRoot::AppRoot(const AppOptions& options, StoreLocation location)
    : log_(options.logFile),
      diagnostics_(startedLog(log_.output(), location)),
      loop_(&loopContext_),
      pipelineThread_(loop_),
      bufferManager_(std::make_shared<DataBufferManager>()),
      pipeline_(pipelineThread_.loop(), diagnostics_, bufferManager_, SolverMode::Threaded,
                liveRun(std::move(location), pipelineThread_.loop()),
                options.positioning.value_or(PositioningMode::Specified), options.heights,
                defaultSolverThreads()),
      demo_(options.demo ? std::make_unique<DemoReceiverBackend>(demoScene(options)) : nullptr),
      namedPorts_(options.port
                      ? std::make_unique<NamedPortBackend>(
                            [this](const std::string& note) { linkDiagnostics_.writeLine(note); })
                      : nullptr),
      ports_(namedPorts_ ? portsFor(*namedPorts_, demo_.get())
                         : portsFor(serialPorts_, demo_.get())),
      recorder_(options.recordFile
                    ? std::make_unique<ChunkRecorder>(*options.recordFile, pipelineThread_.loop(),
                                                      linkDiagnostics_)
                    : nullptr),
      link_(std::make_unique<ReceiverLink>(pipelineThread_.loop(), linkDiagnostics_, *ports_,
                                           pipeline_.buffer(),
                                           [this] { pipeline_.runFramePass(); })),
      view_(loop_),
      host_(std::make_unique<PipelineHost>(
          pipelineThread_.loop(), loop_, PipelineHost::Delivery::Posted, pipeline_, *link_,
          actionDiagnostics_, messages_,
          [this](PipelineSnapshot snapshot, std::vector<OutputEvent> events) {
            view_.handOver(std::move(snapshot), std::move(events));
          })),
      feeds_(std::make_unique<OperatorFeeds>(loop_, *host_, view_, diagnostics_, messages_,
                                             SiteFrameStore::defaultFile(), options.heights)),
      contextStorage_(std::make_unique<AppContext>(
          AppContext{loop_, actionDiagnostics_, *host_, view_, feeds_.get()})),
      context_(*contextStorage_) {
  log_.output().setTraces(options.trace);
  connectScreens();
  tellFeedsOfTheRun(options);
  prepareLink(options);
  pipelineThread_.start();
}

void AppRoot::connectScreens() {
  // The pipeline's thread has not started: its values may be read here, once.
  view_.start(host_->snapshot());
  view_.addSink(&feeds_->map());
  view_.addSink(&feeds_->devices());
  view_.addSink(&feeds_->zoneActivity());
}

void AppRoot::tellFeedsOfTheRun(const AppOptions& options) {
  if (options.trailSeconds)
    feeds_->map().setTrailWindowMicros(std::int64_t{*options.trailSeconds} * 1'000'000);
  feeds_->setRecordFile(options.recordFile);
  if (const auto& session = pipeline_.store().sessionFile())
    feeds_->setSessionFile(session->string());
  if (const auto file = log_.file()) feeds_->setLogFile(file->string());
  if (options.mqtt.url || options.mqtt.prefix || options.mqtt.qos || options.mqtt.caFile ||
      options.mqtt.credentialsFile) {
    feeds_->output().configure({options.mqtt, std::nullopt});
  }
}

void AppRoot::prepareLink(const AppOptions& options) {
  if (options.port) {
    // The operator named the port: nothing needs telling apart, so it is read without a USB
    // serial number too.
    link_->readPortsWithoutUsbSerial();
    host_->setNamedPort(*options.port);
  }
  if (recorder_) {
    link_->setChunkTap([this](ByteView chunk) { recorder_->record(chunk); });
  }
}

AppRoot::~AppRoot() {
  // The pipeline's thread ends first (what it still had queued is dropped): from then on its parts
  // are used by this thread alone, and go in turn. The feeds are the view's sink; the port
  // service's reader stops before anything it posts to goes away.
  pipelineThread_.stop();
  view_.removeSink(&feeds_->zoneActivity());
  view_.removeSink(&feeds_->devices());
  view_.removeSink(&feeds_->map());
  feeds_.reset();
  host_.reset();
  link_.reset();
}

std::optional<std::string> AppRoot::demoPortName() const {
  if (!demo_) return std::nullopt;
  return demo_->portName();
}

}  // namespace velk
