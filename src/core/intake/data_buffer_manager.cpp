/*
 * Queues received bytes: chunks join at the back, and each frame pass drops what it consumed from
 * the front.
 */
#include "core/intake/data_buffer_manager.h"

namespace velk {

void DataBufferManager::appendData(ByteView chunk) {
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
}

bool DataBufferManager::startsWithFrameType(ByteView bytes) {
  return !bytes.empty() && bytes.front() >= 1 && bytes.front() <= 7;
}

void DataBufferManager::emptyBuffer() {
  buffer_.clear();
  resync_ = {};
}

// Leaves the resync state alone, unlike emptyBuffer, because the pass stores its own afterwards.
void DataBufferManager::keepFrom(std::size_t offset) {
  if (offset >= buffer_.size()) {
    buffer_.clear();
    return;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace velk
