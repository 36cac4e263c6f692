#include "app/shell/app_root.h"

#include <QCoreApplication>

namespace velk {
namespace {

std::unique_ptr<CombinedPortBackend> portsFor(LibSerialPortBackend& serialPorts,
                                              DemoReceiverBackend* demo) {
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
      bufferManager_(std::make_shared<DataBufferManager>()),
      pipeline_(loop_, diagnostics_, bufferManager_, SolverMode::Threaded,
                liveRun(std::move(location), loop_),
                options.positioning.value_or(PositioningMode::Specified)),
      demo_(options.demo ? std::make_unique<DemoReceiverBackend>(demoScene(options)) : nullptr),
      ports_(portsFor(serialPorts_, demo_.get())),
      recorder_(options.recordFile
                    ? std::make_unique<ChunkRecorder>(*options.recordFile, loop_, linkDiagnostics_)
                    : nullptr),
      service_(std::make_unique<USBService>(loop_, linkDiagnostics_, *ports_, pipeline_.buffer(),
                                            [this] { pipeline_.runFramePass(); })),
      feeds_(std::make_unique<OperatorFeeds>(loop_, pipeline_, pipeline_, *service_, diagnostics_,
                                             messages_, SiteFrameStore::defaultFile())),
      contextStorage_(std::make_unique<AppContext>(
          AppContext{loop_, actionDiagnostics_, pipeline_, *service_, pipeline_, feeds_.get()})),
      context_(*contextStorage_) {
  log_.output().setTraces(options.trace);
  if (options.trailSeconds)
    feeds_->map.setTrailWindowMicros(std::int64_t{*options.trailSeconds} * 1'000'000);
  feeds_->recordFile = options.recordFile;
  if (const auto& session = pipeline_.store().sessionFile())
    feeds_->sessionFile = session->string();
  if (const auto file = log_.file()) feeds_->logFile = file->string();
  if (options.mqtt.url || options.mqtt.prefix || options.mqtt.qos || options.mqtt.caFile ||
      options.mqtt.credentialsFile) {
    feeds_->output.configure({options.mqtt, std::nullopt});
  }
  if (recorder_) {
    service_->setChunkTap([this](ByteView chunk) { recorder_->record(chunk); });
  }
}

AppRoot::~AppRoot() {
  // The feeds listen to the port service and are a sink of the pipeline: they go first. Then the
  // readers stop before anything they post to goes away.
  feeds_.reset();
  service_.reset();
}

std::optional<std::string> AppRoot::demoPortName() const {
  if (!demo_) return std::nullopt;
  return demo_->portName();
}

}  // namespace velk
