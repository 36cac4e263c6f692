// Every frame the protocol allows, however unusual, goes from the received bytes to the table:
// through the receive buffer, the frame pass (cutting, the layout check, dispatch), the decoders
// and cycle assembly into committed rows. Each case is fed in chunks of several sizes, with its
// unusual frame at the start, the middle and the end of a chunk and split across chunks, and the
// rows it decides are compared with values written out from the wire layout
// (support/frame_edge_cases.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/pipeline/pipeline.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/manual_loop.h"
#include "core/store/store_readback.h"
#include "support/frame_edge_cases.h"

namespace velk::testing::edges {
namespace {

struct Outcome {
  std::size_t framesCut = 0;
  std::vector<MeasurementRow> rows;
  std::vector<AdminRecord> devices;
  std::vector<std::string> lines;
};

// Feeds the bytes in chunks as a receiver link hands them over, then a ranging frame of a later
// cycle so that the last cycle is committed, and reads the table back.
Outcome replay(const Bytes& stream, std::size_t chunk) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  Pipeline pipeline(loop, diagnostics, nullptr, SolverMode::None);
  Outcome outcome;
  const std::size_t step = chunk == kWholeStream ? stream.size() : chunk;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    const std::size_t end = std::min(stream.size(), at + step);
    pipeline.buffer()->appendData(Bytes(stream.begin() + at, stream.begin() + end));
    outcome.framesCut += pipeline.runFramePass().framesCut;
    loop.runUntilIdle();
  }
  pipeline.flush();
  loop.runUntilIdle();
  outcome.rows = StoreReadback::allRows(pipeline.store());
  outcome.devices = pipeline.devices();
  outcome.lines = diagnostics.lines();
  return outcome;
}

void expectDevices(const Outcome& outcome, const EdgeCase& edgeCase) {
  ASSERT_EQ(outcome.devices.size(), edgeCase.devices.size());
  for (std::size_t i = 0; i < edgeCase.devices.size(); ++i) {
    const Device& want = edgeCase.devices[i];
    const AdminRecord& got = outcome.devices[i];
    EXPECT_EQ(got.deviceId, want.deviceId);
    EXPECT_EQ(got.cycleId, want.cycleId);
    EXPECT_EQ(got.fwMajor, want.fwMajor);
    EXPECT_EQ(got.fwMinor, want.fwMinor);
    EXPECT_EQ(got.hwId, want.hwId);
    EXPECT_EQ(got.cycle.seat, want.seat);
    EXPECT_EQ(got.bt.btPower, want.btPower);
    EXPECT_EQ(got.uwb.txPow, want.txPow);
    EXPECT_EQ(got.sensorsData.vBat, want.vBat);
  }
}

class FrameEdgeCaseTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(FrameEdgeCaseTest, ReachesTheTableAtEveryChunkSizeAndPlace) {
  const EdgeCase& edgeCase = GetParam();
  for (const Feed& feed : feeds()) {
    const std::optional<Bytes> stream = placedStream(edgeCase, feed);
    if (!stream) continue;
    SCOPED_TRACE(feedName(feed));
    const Outcome outcome = replay(*stream, feed.chunk);
    EXPECT_EQ(outcome.framesCut, edgeCase.frames.size() + 2);
    EXPECT_EQ(outcome.lines, std::vector<std::string>{});
    EXPECT_EQ(outcome.rows.size(), edgeCase.rows);
    expectCells(outcome.rows, edgeCase);
    expectDevices(outcome, edgeCase);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDecoderEdge, FrameEdgeCaseTest, ::testing::ValuesIn(edgeCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velk::testing::edges
