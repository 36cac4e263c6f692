#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/runtime/event_loop.h"
#include "link/port_backend.h"

namespace velk {

// A background thread that reads one port and posts what it reads to the main loop: every
// non-empty read as one chunk, in order; a read error once, after which the thread ends.
class PortReader {
 public:
  using ChunkHandler = std::function<void(Bytes)>;
  using ErrorHandler = std::function<void(std::string)>;

  // How long one wait may block before the thread looks whether it has been asked to stop.
  static constexpr std::chrono::milliseconds kWaitSlice{100};

  // The handlers run on the loop, never on the reader thread.
  PortReader(EventLoop& loop, std::shared_ptr<PortHandle> port, ChunkHandler onChunk,
             ErrorHandler onError);
  // Asks the thread to stop and waits for it; nothing is posted after this returns.
  ~PortReader();
  PortReader(const PortReader&) = delete;
  PortReader& operator=(const PortReader&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace velk
