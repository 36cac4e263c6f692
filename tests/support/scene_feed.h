#pragma once

#include "core/pipeline/pipeline.h"
#include "core/runtime/manual_loop.h"
#include "sim/scene_stream.h"

namespace velk::testing {

// Feeds every chunk of `stream` through `pipeline` as the receiver's link hands it over, on the
// loop's clock: the clock moves to the chunk's time, the chunk is appended and passed, and the
// tasks it posted run. `afterChunk` then sees the state that chunk left.
template <typename AfterChunk>
void feedScene(ManualLoop& loop, Pipeline& pipeline, sim::SceneStream& stream,
               AfterChunk afterChunk) {
  while (auto chunk = stream.next()) {
    loop.advanceTo(chunk->time);
    pipeline.buffer()->appendData(chunk->bytes);
    pipeline.runFramePass();
    loop.runUntilIdle();
    afterChunk();
  }
}

inline void feedScene(ManualLoop& loop, Pipeline& pipeline, sim::SceneStream& stream) {
  feedScene(loop, pipeline, stream, [] {});
}

}  // namespace velk::testing
