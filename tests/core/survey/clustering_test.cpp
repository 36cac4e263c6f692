/*
 * Checks how SortedAnchors groups range values inside a window whose width is given to the
 * constructor. The parameterised cases pass one unsorted chunk to largestCluster and compare the
 * whole returned cluster, its ascending order included. The later tests cover zero, negative and
 * extreme inputs, and then chunkClusters, which cuts its input into fours, removes the zeros and
 * keeps the largest cluster of each piece.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/survey/sorted_anchors.h"

namespace velk {
namespace {

using Values = std::vector<std::int64_t>;

struct ChunkCase {
  const char* name;
  Values chunk;
  Values largest;
};

class GroupData2Test : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(GroupData2Test, ReturnsLargestClusterOfChunk) {
  // The expected clusters depend on this width: 122 - 100 = 22 still joins, 123 - 100 = 23 does
  // not.
  const SortedAnchors engine(22);
  EXPECT_EQ(engine.largestCluster(GetParam().chunk), GetParam().largest);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, GroupData2Test,
    ::testing::Values(
        // 122 is exactly 100 + 22: it closes [100, 110, 122] and opens [122, 130].
        ChunkCase{"EdgeValueInBothClusters", {130, 100, 122, 110}, {100, 110, 122}},
        ChunkCase{"LastValueAloneIsDropped", {100, 200}, {100}},
        ChunkCase{"JustPastTheEdgeIsDropped", {100, 123}, {100}},
        ChunkCase{"EdgePairStaysTogether", {122, 100}, {100, 122}},
        ChunkCase{"SingleValueGivesNothing", {100}, {}}, ChunkCase{"EmptyGivesNothing", {}, {}},
        ChunkCase{"LargerLaterClusterWins", {100, 150, 151, 152}, {150, 151, 152}},
        ChunkCase{"FirstOfEqualSizesWins", {205, 200, 105, 100}, {100, 105}},
        ChunkCase{"DuplicatesCluster", {7, 7, 7, 7}, {7, 7, 7, 7}}),
    [](const auto& info) { return info.param.name; });

TEST(GroupData2, WindowOfZeroWidthStillEnds) {
  // Each value opens and closes its own cluster instead of reopening forever.
  EXPECT_EQ(SortedAnchors(0).largestCluster({5, 5, 5}), (Values{5}));
  // Under a negative width even the distance of 0 from a value to itself is too large, so no
  // cluster forms.
  EXPECT_EQ(SortedAnchors(-3).largestCluster({5, 6, 7}), Values{});
}

TEST(GroupData2, ExtremeValuesDoNotOverflowTheWindow) {
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::int64_t kMin = INT64_MIN;
  // kMax - 1 + 22 does not fit in std::int64_t, so a window end found by plain addition would be
  // signed overflow, which is undefined behaviour.
  EXPECT_EQ(SortedAnchors(22).largestCluster({kMax - 1, kMax, kMax}),
            (Values{kMax - 1, kMax, kMax}));
  // Here the difference kMax - kMin does not fit either. Both clusters hold two values, so the
  // earlier one wins.
  EXPECT_EQ(SortedAnchors(22).largestCluster({kMin, kMin + 22, kMax, kMax}),
            (Values{kMin, kMin + 22}));
}

TEST(GroupData3, OneClusterPerChunkOfFourAfterZerosGo) {
  const SortedAnchors engine(22);
  // Second chunk [0, 500, 0, 0] keeps a single value and so gives no cluster.
  EXPECT_EQ(engine.chunkClusters({130, 100, 122, 110, 0, 500, 0, 0}),
            (std::vector<Values>{{100, 110, 122}}));
  // Zeros are removed within each chunk of four, after the cut.
  EXPECT_EQ(engine.chunkClusters({1000, 0, 1001, 0, 1002, 1003}),
            (std::vector<Values>{{1000, 1001}, {1002, 1003}}));
  EXPECT_EQ(engine.chunkClusters({}), std::vector<Values>{});
}

}  // namespace
}  // namespace velk
