#include "link/receiver_link.h"

#include <utility>

namespace velk {

ReceiverLink::ReceiverLink(EventLoop& loop, DiagnosticOutput& diagnostics, PortBackend& backend,
                           std::shared_ptr<DataBufferManager> bufferManager, FramePass framePass)
    : bufferManager_(std::move(bufferManager)),
      loop_(loop),
      diagnostics_(diagnostics),
      backend_(backend),
      framePass_(std::move(framePass)),
      self_(std::make_shared<ReceiverLink*>(this)) {
  listPorts();
}

ReceiverLink::~ReceiverLink() {
  readerId_ = 0;
  reader_.reset();
  self_.reset();
}

void ReceiverLink::listPorts() {
  try {
    portNames_ = backend_.listPortNames();
  } catch (const PortError& error) {
    diagnostics_.writeLine(error.what());
  }
}

void ReceiverLink::connect(const std::string& name) {
  if (const std::optional<std::string> error = tryConnect(name)) diagnostics_.writeLine(*error);
}

std::optional<std::string> ReceiverLink::tryConnect(const std::string& name) {
  if (portLabel_ || reader_ || (port_ && port_->isOpen())) {
    // Never two streams at once: the old one ends cleanly before the new port is touched.
    const bool wasConnected = portLabel_.has_value();
    portLabel_.reset();
    closeLink();
    if (wasConnected) notifyListeners();
  }
  try {
    port_ = backend_.portByName(name);
    // Whether the open worked shows in isOpen below; a port that did not open fails to configure.
    port_->open();
    port_->configure();
    if (port_->isOpen()) {
      // Whatever an earlier stream left in the buffer (a partial frame) must not be joined to
      // this stream's first bytes.
      bufferManager_->emptyBuffer();
      portLabel_ = kConnectedMarker;
      notifyListeners();
      startReading();
    }
  } catch (const PortError& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

void ReceiverLink::startReading() {
  if (!anyPort_ && !port_->usbSerial()) {
    // Only the receiver's USB adapter carries a serial number; anything else is left unread.
    diagnostics_.writeLine(port_->name() + ": no USB serial number, not reading");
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
  reader_ = std::make_unique<PortReader>(loop_, port_, onChunk, onError);
}

void ReceiverLink::handleChunk(std::uint64_t readerId, Bytes chunk) {
  if (readerId != readerId_) return;  // read before its stream ended: it belongs to no stream now
  if (chunkTap_) chunkTap_(chunk);
  bufferManager_->appendData(chunk);
  framePass_();
}

void ReceiverLink::handleReaderError(std::uint64_t readerId, const std::string& error) {
  // A reader stopped on purpose may still have posted the error its closed port gave it.
  if (readerId != readerId_) return;
  diagnostics_.writeLine(error);
  // The port is gone under the reader: end the stream as a disconnect would, and say so.
  closeLink();
  portLabel_.reset();
  bufferManager_->emptyBuffer();
  const auto listeners = portLostListeners_;  // a listener may add or remove listeners
  for (const auto& [id, listener] : listeners) listener(error);
  notifyListeners();
}

void ReceiverLink::closeLink() {
  readerId_ = 0;
  try {
    // Closing first wakes a reader waiting on the port, so stopping it does not wait a slice.
    if (port_ && port_->isOpen()) port_->close();
  } catch (const PortError& error) {
    diagnostics_.writeLine(error.what());
  }
  reader_.reset();
}

void ReceiverLink::disconnectFromDevice() {
  if (!portLabel_) return;
  portLabel_.reset();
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
  return port_ && port_->name() == name && port_->isOpen();
}

}  // namespace velk
