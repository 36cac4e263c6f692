#include "link/receiver_link.h"

#include <utility>

namespace velk {

ReceiverLink::ReceiverLink(EventLoop& loop, DiagnosticOutput& diagnostics, PortBackend& backend,
                           std::shared_ptr<DataBufferManager> bufferManager, FramePass framePass)
    : bufferManager(std::move(bufferManager)),
      loop_(loop),
      diagnostics_(diagnostics),
      backend_(backend),
      framePass_(std::move(framePass)),
      self_(std::make_shared<ReceiverLink*>(this)) {
  initialized = true;
  listPorts();
}

ReceiverLink::~ReceiverLink() {
  readerId_ = 0;
  reader_.reset();
  self_.reset();
}

void ReceiverLink::listPorts() {
  try {
    portNames = backend_.listPortNames();
  } catch (const PortError& error) {
    diagnostics_.writeLine(error.what());
  }
}

void ReceiverLink::connect(const std::string& name) {
  if (portLabel || reader_ || (port && port->isOpen())) {
    // Never two streams at once: the old one ends cleanly before the new port is touched.
    const bool wasConnected = portLabel.has_value();
    portLabel.reset();
    closeLink();
    if (wasConnected) notifyListeners();
  }
  try {
    port = backend_.portByName(name);
    // Whether the open worked shows in isOpen below; a port that did not open fails to configure.
    port->open();
    port->configure();
    if (port->isOpen()) {
      // Whatever an earlier stream left in the buffer (a partial frame) must not be joined to
      // this stream's first bytes.
      bufferManager->emptyBuffer();
      portLabel = kConnectedMarker;
      notifyListeners();
      startReading();
    }
  } catch (const PortError& error) {
    diagnostics_.writeLine(error.what());
  }
}

void ReceiverLink::startReading() {
  if (!port->usbSerial()) {
    // Only the receiver's USB adapter carries a serial number; anything else is left unread.
    diagnostics_.writeLine(port->name() + ": no USB serial number, not reading");
    return;
  }
  const std::uint64_t id = nextReaderId_++;
  std::weak_ptr<ReceiverLink*> self = self_;
  auto onChunk = [self, id](Bytes chunk) {
    if (auto service = self.lock()) (*service)->handleChunk(id, std::move(chunk));
  };
  auto onError = [self, id](std::string error) {
    if (auto service = self.lock()) (*service)->handleReaderError(id, error);
  };
  readerId_ = id;
  reader_ = std::make_unique<PortReader>(loop_, port, onChunk, onError);
}

void ReceiverLink::handleChunk(std::uint64_t readerId, Bytes chunk) {
  if (readerId != readerId_) return;  // read before its stream ended: it belongs to no stream now
  if (chunkTap_) chunkTap_(chunk);
  bufferManager->appendData(chunk);
  framePass_();
}

void ReceiverLink::handleReaderError(std::uint64_t readerId, const std::string& error) {
  // A reader stopped on purpose may still have posted the error its closed port gave it.
  if (readerId != readerId_) return;
  diagnostics_.writeLine(error);
  // The port is gone under the reader: end the stream as a disconnect would, and say so.
  closeLink();
  portLabel.reset();
  bufferManager->emptyBuffer();
  const auto listeners = portLostListeners_;  // a listener may add or remove listeners
  for (const auto& [id, listener] : listeners) listener(error);
  notifyListeners();
}

void ReceiverLink::closeLink() {
  readerId_ = 0;
  try {
    // Closing first wakes a reader waiting on the port, so stopping it does not wait a slice.
    if (port && port->isOpen()) port->close();
  } catch (const PortError& error) {
    diagnostics_.writeLine(error.what());
  }
  reader_.reset();
}

void ReceiverLink::disconnectFromDevice() {
  if (!portLabel) return;
  portLabel.reset();
  closeLink();
  notifyListeners();
}

ReceiverLink::ObserverId ReceiverLink::addPortLostListener(PortLostListener listener) {
  portLostListeners_.emplace_back(nextListenerId_, std::move(listener));
  return nextListenerId_++;
}

void ReceiverLink::removePortLostListener(ObserverId id) {
  std::erase_if(portLostListeners_, [id](const auto& entry) { return entry.first == id; });
}

bool ReceiverLink::holdsOpen(const std::string& name) const {
  return port && port->name() == name && port->isOpen();
}

}  // namespace velk
