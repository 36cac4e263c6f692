#include "app/shell/app_root.h"

namespace velk {
namespace {

std::unique_ptr<CombinedPortBackend> portsFor(LibSerialPortBackend& serialPorts,
                                              DemoReceiverBackend* demo) {
  std::vector<PortBackend*> backends{&serialPorts};
  if (demo != nullptr) backends.push_back(demo);
  return std::make_unique<CombinedPortBackend>(backends);
}

}  // namespace

AppRoot::AppRoot(const AppOptions& options, StoreLocation location)
    : loop_(&loopContext_),
      bufferManager_(std::make_shared<DataBufferManager>()),
      pipeline_(loop_, diagnostics_, bufferManager_, SolverMode::Threaded, std::move(location)),
      demo_(options.demo ? std::make_unique<DemoReceiverBackend>() : nullptr),
      ports_(portsFor(serialPorts_, demo_.get())),
      recorder_(options.recordFile
                    ? std::make_unique<ChunkRecorder>(*options.recordFile, loop_, diagnostics_)
                    : nullptr),
      service_(std::make_unique<USBService>(loop_, diagnostics_, *ports_, pipeline_.buffer(),
                                            [this] { pipeline_.runFramePass(); })),
      contextStorage_(std::make_unique<AppContext>(
          AppContext{loop_, diagnostics_, pipeline_, *service_, pipeline_})),
      context_(*contextStorage_) {
  if (recorder_) {
    service_->setChunkTap([this](ByteView chunk) { recorder_->record(chunk); });
  }
}

AppRoot::~AppRoot() {
  // The readers stop before anything they post to goes away.
  service_.reset();
}

std::optional<std::string> AppRoot::demoPortName() const {
  if (!demo_) return std::nullopt;
  return demo_->portName();
}

}  // namespace velk
