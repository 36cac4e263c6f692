#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/intake/data_buffer_manager.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"
#include "core/runtime/observable.h"
#include "link/port_backend.h"
#include "link/port_reader.h"

namespace velk {

// The connection marker while a port is connected. It names no real port.
inline constexpr const char* kConnectedPortLabel = "COM23";

// The single owner of the link to the positioning receiver: lists ports, opens the receiver's
// port at fixed line settings, reads it in the background and hands every chunk to the receive
// buffer and the frame pass. Runs on the main loop's thread; the application owns one.
class USBService final : public Observable {
 public:
  // Runs one frame pass over the receive buffer (the processor's processDataForCsv).
  using FramePass = std::function<void()>;
  // Sees every chunk on the main thread before it reaches the receive buffer.
  using ChunkTap = std::function<void(ByteView chunk)>;

  // Lists the ports once, like every later initPorts call.
  USBService(EventLoop& loop, DiagnosticOutput& diagnostics, PortBackend& backend,
             std::shared_ptr<DataBufferManager> bufferManager, FramePass framePass);
  // Stops the readers; the port stays as it is (the handle closes it when released).
  ~USBService();
  USBService(const USBService&) = delete;
  USBService& operator=(const USBService&) = delete;

  std::optional<std::string> portLabel;  // kConnectedPortLabel while connected
  std::shared_ptr<DataBufferManager> bufferManager;
  std::vector<std::string> portNames;
  std::shared_ptr<PortHandle> port;  // the port opened last
  bool initialized = false;

  void initPorts();
  void connect(const std::string& name);
  void disconnectFromDevice();

  // True when the port opened last is the named one and is still open.
  bool holdsOpen(const std::string& name) const;
  PortBackend& backend() { return backend_; }
  void setChunkTap(ChunkTap tap) { chunkTap_ = std::move(tap); }
  // Readers still running (tests).
  std::size_t activeReaders() const { return readers_.size(); }

 private:
  void startReading();
  void handleChunk(Bytes chunk);
  void handleReaderError(std::uint64_t readerId, const std::string& error);

  EventLoop& loop_;
  DiagnosticOutput& diagnostics_;
  PortBackend& backend_;
  FramePass framePass_;
  ChunkTap chunkTap_;
  std::uint64_t nextReaderId_ = 0;
  std::map<std::uint64_t, std::unique_ptr<PortReader>> readers_;
  // Posted tasks hold a weak reference, so that a task still queued when the service goes away
  // does nothing.
  std::shared_ptr<USBService*> self_;
};

}  // namespace velk
