#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/intake/data_buffer_manager.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"
#include "core/runtime/observable.h"
#include "link/port_backend.h"
#include "link/port_reader.h"

namespace velk {

// The connection marker while a port is connected. It names no real port.
inline constexpr const char* kConnectedMarker = "COM23";

// The single owner of the link to the positioning receiver: lists ports, opens the receiver's
// port at fixed line settings, reads it in the background and hands every chunk to the receive
// buffer and the frame pass. Runs on its loop's thread (the desktop app's pipeline thread); the
// application owns one.
//
// One reader at a time, and one stream at a time: whatever ends a stream (a deliberate
// disconnect, a connect while connected, or the port failing under the reader) stops the reader,
// and chunks it had already posted are dropped, so no byte of an old stream ever reaches the
// buffer after it. Every new connection starts on an empty receive buffer, so a partial frame of
// an earlier stream is never joined to the new stream's bytes.
class ReceiverLink final : public Observable {
 public:
  // Runs one frame pass over the receive buffer (the pipeline's runFramePass).
  using FramePass = std::function<void()>;
  // Sees every chunk on the main thread before it reaches the receive buffer.
  using ChunkTap = std::function<void(ByteView chunk)>;
  // Told on the main thread that the connected port failed under the reader; gets its error text.
  using PortLostListener = std::function<void(const std::string& error)>;

  // Lists the ports once, like every later listPorts call.
  ReceiverLink(EventLoop& loop, DiagnosticOutput& diagnostics, PortBackend& backend,
               std::shared_ptr<DataBufferManager> bufferManager, FramePass framePass);
  // Stops the reader; the port stays as it is (the handle closes it when released).
  ~ReceiverLink();
  ReceiverLink(const ReceiverLink&) = delete;
  ReceiverLink& operator=(const ReceiverLink&) = delete;

  // kConnectedMarker while connected, nothing otherwise.
  const std::optional<std::string>& portLabel() const { return portLabel_; }
  // The port names of the latest listing, in the backend's order.
  const std::vector<std::string>& portNames() const { return portNames_; }
  // The port opened last (it may since have closed); none before the first connect.
  const std::shared_ptr<PortHandle>& lastPort() const { return port_; }

  // Lists the ports again; a listing that fails is one diagnostic line and keeps the last.
  void listPorts();
  // Connects to the named port. A port still connected or open is first disconnected cleanly
  // (reader stopped, port closed, marker cleared with a notification), and the receive buffer
  // is emptied before the new stream's first chunk.
  void connect(const std::string& name);
  // The same, with the error that kept the port from opening returned rather than written, for
  // a caller that says it once rather than at every try.
  std::optional<std::string> tryConnect(const std::string& name);
  // Stops the reader and closes the port; does nothing when not connected.
  void disconnectFromDevice();

  // A port that fails under its reader (unplugged, device error) is lost: its error is one
  // diagnostic line, the reader ends, the port is closed, the marker is cleared, the receive
  // buffer is emptied, these listeners run (in the order added), and then the observers are
  // notified. Connecting again, to the same name or another, is then possible.
  ObserverId addPortLostListener(PortLostListener listener);
  void removePortLostListener(ObserverId id);

  // True when the port opened last is the named one and is still open.
  bool holdsOpen(const std::string& name) const;
  PortBackend& backend() { return backend_; }
  // Reads every port connected, not only those with a USB serial number: for a port the
  // operator named (`velk-cli run --port`), where nothing needs telling apart.
  void readPortsWithoutUsbSerial() { anyPort_ = true; }
  void setChunkTap(ChunkTap tap) { chunkTap_ = std::move(tap); }
  // Readers still running: 0 or 1 (tests).
  std::size_t activeReaders() const { return reader_ ? 1 : 0; }

 private:
  void startReading();
  void handleChunk(std::uint64_t readerId, Bytes chunk);
  void handleReaderError(std::uint64_t readerId, const std::string& error);
  // Stops the reader (its queued chunks are then ignored) and closes the port if it is open.
  void closeLink();

  const std::shared_ptr<DataBufferManager> bufferManager_;
  EventLoop& loop_;
  DiagnosticOutput& diagnostics_;
  PortBackend& backend_;
  FramePass framePass_;
  std::optional<std::string> portLabel_;
  std::vector<std::string> portNames_;
  std::shared_ptr<PortHandle> port_;
  ChunkTap chunkTap_;
  bool anyPort_ = false;
  // Ids tell the current reader's posted chunks from those of readers already stopped.
  std::uint64_t nextReaderId_ = 1;
  std::uint64_t readerId_ = 0;  // 0: no reader
  std::unique_ptr<PortReader> reader_;
  ObserverId nextListenerId_ = 1;
  std::vector<std::pair<ObserverId, PortLostListener>> portLostListeners_;
  // Posted tasks hold a weak reference, so that a task still queued when the service goes away
  // does nothing.
  std::shared_ptr<ReceiverLink*> self_;
};

}  // namespace velk
