#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/scene.h"

namespace velk::sim {

// A piece of the receiver's stream with the time it is handed over.
struct TimedChunk {
  Micros time{0};
  Bytes bytes;  // 1 to kMaxChunkBytes bytes
  bool operator==(const TimedChunk&) const = default;
};

// The receiver's link hands bytes over in USB-sized pieces.
inline constexpr std::size_t kMaxChunkBytes = 64;

// The scene's byte stream, chunk by chunk, each chunk with its delivery time; times never
// decrease. Cycles are simulated as the stream reaches them, so an endless stream costs no more
// memory than a short one: a demo receiver plays it by waiting for each chunk's time.
class SceneStream {
 public:
  // `cycles`: how many cycles the stream holds; none for a stream without end.
  explicit SceneStream(const SceneConfig& config,
                       std::optional<std::int64_t> cycles = std::nullopt);

  // The next chunk; nothing once the last cycle is out.
  std::optional<TimedChunk> next();

  // The truth of every cycle whose first chunk next() has handed out, oldest first, and not
  // taken before. Whoever wants the truth of an endless stream takes it as it goes.
  std::vector<CycleTruth> takeTruth();

  const Scene& scene() const { return scene_; }

 private:
  Scene scene_;
  std::optional<std::int64_t> cycles_;
  std::deque<TimedChunk> pending_;
  std::vector<CycleTruth> truth_;
};

// Cuts deliveries into chunks of at most kMaxChunkBytes, each carrying its delivery's time.
std::vector<TimedChunk> chunkDeliveries(const std::vector<Delivery>& deliveries);

}  // namespace velk::sim
