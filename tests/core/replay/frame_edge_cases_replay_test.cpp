// The unusual frames the protocol allows, replayed from a raw capture as `velk-cli replay` reads
// one: chunks of several sizes, each passed over in pieces of a few bytes or whole, and the
// stream's end deciding what waited on bytes still to come. The rows each frame decides are the
// same as when the receiver's link hands the chunks over (support/frame_edge_cases.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/capture/capture_reader.h"
#include "core/replay/replay.h"
#include "support/frame_edge_cases.h"

namespace velk::testing::edges {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class FrameEdgeCaseReplay : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(FrameEdgeCaseReplay, RawCaptureGivesTheRowsTheFramesDecide) {
  const EdgeCase& edgeCase = GetParam();
  for (const Feed& feed : feeds()) {
    const std::optional<Bytes> stream = placedStream(edgeCase, feed);
    if (!stream) continue;
    for (const std::size_t piece : {std::size_t{5}, std::size_t{64 * 1024}}) {
      SCOPED_TRACE(feedName(feed) + ", pieces of " + std::to_string(piece));
      ReplayOptions options;
      options.chunk = feed.chunk == kWholeStream ? stream->size() : feed.chunk;
      options.baud = 115200;
      options.piece = piece;
      CapturedDiagnostics diagnostics;
      const std::vector<MeasurementRow> rows =
          replayCapture(parseCapture(*stream), options, diagnostics);
      EXPECT_THAT(diagnostics.lines(), Not(Contains(HasSubstr("resync"))));
      EXPECT_THAT(diagnostics.lines(), Not(Contains(HasSubstr("undecodable"))));
      EXPECT_EQ(rows.size(), edgeCase.rows);
      expectCells(rows, edgeCase);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDecoderEdge, FrameEdgeCaseReplay, ::testing::ValuesIn(edgeCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velk::testing::edges
