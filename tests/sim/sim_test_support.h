#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "sim/scene_stream.h"

namespace velk::sim::testing {

// A whole frame cut out of the stream, with the delivery time of its first and last byte.
struct CutFrame {
  Micros firstByte{0};
  Micros lastByte{0};
  Bytes bytes;
  int type() const { return bytes.at(0); }
};

inline std::vector<TimedChunk> drain(SceneStream& stream) {
  std::vector<TimedChunk> chunks;
  while (auto chunk = stream.next()) chunks.push_back(std::move(*chunk));
  return chunks;
}

// Cuts frames the way the receive buffer does (type byte, two added length bytes, payload).
// Bytes left over at the end are a failure: the simulator only ever sends whole frames.
inline std::vector<CutFrame> cutFrames(const std::vector<TimedChunk>& chunks) {
  Bytes stream;
  std::vector<Micros> times;
  for (const TimedChunk& chunk : chunks) {
    stream.insert(stream.end(), chunk.bytes.begin(), chunk.bytes.end());
    times.insert(times.end(), chunk.bytes.size(), chunk.time);
  }
  std::vector<CutFrame> frames;
  std::size_t at = 0;
  while (at + 3 <= stream.size()) {
    const std::size_t end = at + 3 + stream[at + 1] + stream[at + 2];
    if (end > stream.size()) break;
    frames.push_back({times[at], times[end - 1],
                      Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(end))});
    at = end;
  }
  EXPECT_EQ(at, stream.size()) << "the stream ends inside a frame";
  return frames;
}

inline std::vector<CycleTruth> runScene(const SceneConfig& config, std::int64_t cycles,
                                        std::vector<CutFrame>* frames = nullptr) {
  SceneStream stream(config, cycles);
  const auto chunks = drain(stream);
  if (frames) *frames = cutFrames(chunks);
  return stream.takeTruth();
}

}  // namespace velk::sim::testing
