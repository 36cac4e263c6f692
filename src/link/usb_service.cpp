#include "link/usb_service.h"

#include <utility>

namespace velk {

USBService::USBService(EventLoop& loop, DiagnosticOutput& diagnostics, PortBackend& backend,
                       std::shared_ptr<DataBufferManager> bufferManager, FramePass framePass)
    : bufferManager(std::move(bufferManager)),
      loop_(loop),
      diagnostics_(diagnostics),
      backend_(backend),
      framePass_(std::move(framePass)),
      self_(std::make_shared<USBService*>(this)) {
  initialized = true;
  initPorts();
}

USBService::~USBService() {
  readers_.clear();
  self_.reset();
}

void USBService::initPorts() {
  try {
    portNames = backend_.listPortNames();
  } catch (const PortError& error) {
    diagnostics_.writeLine(error.what());
  }
}

void USBService::connect(const std::string& name) {
  try {
    port = backend_.portByName(name);
    // Whether the open worked shows in isOpen below; a port that did not open fails to configure.
    port->open();
    port->configure();
    if (port->isOpen()) {
      portLabel = kConnectedPortLabel;
      notifyListeners();
      startReading();
    }
  } catch (const PortError& error) {
    diagnostics_.writeLine(error.what());
  }
}

void USBService::startReading() {
  if (!port->usbSerial()) {
    // Only the receiver's USB adapter carries a serial number; anything else is left unread.
    diagnostics_.writeLine(port->name() + ": no USB serial number, not reading");
    return;
  }
  const std::uint64_t id = nextReaderId_++;
  std::weak_ptr<USBService*> self = self_;
  auto onChunk = [self](Bytes chunk) {
    if (auto service = self.lock()) (*service)->handleChunk(std::move(chunk));
  };
  auto onError = [self, id](std::string error) {
    if (auto service = self.lock()) (*service)->handleReaderError(id, error);
  };
  readers_.emplace(id, std::make_unique<PortReader>(loop_, port, onChunk, onError));
}

void USBService::handleChunk(Bytes chunk) {
  if (chunkTap_) chunkTap_(chunk);
  bufferManager->appendData(chunk);
  framePass_();
}

void USBService::handleReaderError(std::uint64_t readerId, const std::string& error) {
  // The reader has ended; the port and the marker stay as they are.
  readers_.erase(readerId);
  diagnostics_.writeLine(error);
}

void USBService::disconnectFromDevice() {
  if (!portLabel) return;
  portLabel.reset();
  try {
    if (port && port->isOpen()) port->close();
  } catch (const PortError& error) {
    diagnostics_.writeLine(error.what());
  }
  notifyListeners();
}

bool USBService::holdsOpen(const std::string& name) const {
  return port && port->name() == name && port->isOpen();
}

}  // namespace velk
