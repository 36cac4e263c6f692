/*
 * Simulates a cycle only when the chunk queue has run dry, cuts its deliveries into chunks and
 * hands these out from the front. The cycle's truth is stored in the same step and stays in truth_
 * until takeTruth() empties it.
 */
#include "sim/scene_stream.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace velk::sim {

std::vector<TimedChunk> chunkDeliveries(const std::vector<Delivery>& deliveries) {
  std::vector<TimedChunk> chunks;
  for (const Delivery& delivery : deliveries) {
    // A delivery of 130 bytes gives chunks of 64, 64 and 2; an empty one gives none.
    for (std::size_t at = 0; at < delivery.bytes.size(); at += kMaxChunkBytes) {
      const std::size_t end = std::min(delivery.bytes.size(), at + kMaxChunkBytes);
      chunks.push_back(
          {delivery.time, Bytes(delivery.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                delivery.bytes.begin() + static_cast<std::ptrdiff_t>(end))});
    }
  }
  return chunks;
}

SceneStream::SceneStream(const SceneConfig& config, std::optional<std::int64_t> cycles)
    : scene_(config), cycles_(cycles) {
  if (cycles_ && *cycles_ < 0) throw std::invalid_argument("cycle count must not be negative");
}

std::optional<TimedChunk> SceneStream::next() {
  // Loops only past cycles without bytes, which a valid scene never makes; it cannot spin forever
  // on a bounded stream.
  while (pending_.empty()) {
    // Tested only with the queue empty, so the last cycle's chunks still go out first.
    if (cycles_ && scene_.nextCycleIndex() >= *cycles_) return std::nullopt;
    SimulatedCycle cycle = scene_.simulateNextCycle();
    for (TimedChunk& chunk : chunkDeliveries(cycle.deliveries))
      pending_.push_back(std::move(chunk));
    truth_.push_back(std::move(cycle.truth));
  }
  TimedChunk chunk = std::move(pending_.front());
  pending_.pop_front();
  return chunk;
}

std::vector<CycleTruth> SceneStream::takeTruth() {
  return std::exchange(truth_, {});
}

}  // namespace velk::sim
