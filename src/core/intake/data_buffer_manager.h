#pragma once

#include "core/protocol/bytes.h"

namespace velk {

// Received bytes not yet cut into frames.
class DataBufferManager {
 public:
  const Bytes& buffer() const { return buffer_; }
  void appendData(ByteView chunk);
  // True when the first byte is a frame type 1..7. Only called on a non-empty buffer.
  static bool checkDataBuffer(ByteView bytes);
  void emptyBuffer();
  // Keeps only the bytes from `offset` on (the unconsumed tail after a pass).
  void keepFrom(std::size_t offset);

 private:
  Bytes buffer_;
};

}  // namespace velk
