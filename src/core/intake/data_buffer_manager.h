#pragma once

#include <cstddef>

#include "core/protocol/bytes.h"

namespace velk {

// Where the frame passes stand in the stream, carried from one pass to the next with the bytes.
struct ResyncState {
  // The buffer starts at a possible frame start found after skipping bytes, not yet confirmed by
  // the header behind it.
  bool searching = false;
  // Bytes skipped since the last diagnostic line about skipping.
  std::size_t skippedUnreported = 0;
};

// Received bytes not yet cut into frames.
class DataBufferManager {
 public:
  const Bytes& buffer() const { return buffer_; }
  void appendData(ByteView chunk);
  // True when the first byte is a frame type 1..7. Only called on a non-empty buffer.
  static bool startsWithFrameType(ByteView bytes);
  // Drops every byte and starts the next stream afresh (closing the port).
  void emptyBuffer();
  // Keeps only the bytes from `offset` on (the unconsumed tail after a pass).
  void keepFrom(std::size_t offset);

  const ResyncState& resync() const { return resync_; }
  void setResync(ResyncState state) { resync_ = state; }

 private:
  Bytes buffer_;
  ResyncState resync_;
};

}  // namespace velk
