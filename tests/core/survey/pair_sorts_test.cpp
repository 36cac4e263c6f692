/*
 * Pins down the order that the two in-place sorts of SortedAnchors leave behind: ascending by
 * score, with equal scores in their earlier order. Pairs are labelled by position before the sort
 * and their labels joined into one string after it, so one comparison shows every move.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/survey/sorted_anchors.h"

namespace velk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Pairs named by their starting position, so the test can see where each one went.
std::vector<PairMap> pairsWithScores(const std::vector<double>& scores) {
  std::vector<PairMap> pairs;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    PairMap map;
    map.pair = "P" + std::to_string(i);
    map.pairScore = scores[i];
    pairs.push_back(map);
  }
  return pairs;
}

// A space follows each label, the last one included, so expected strings end in a space and an
// empty list gives an empty string.
std::string order(const std::vector<PairMap>& pairs) {
  std::string text;
  for (const auto& p : pairs) text += p.pair + " ";
  return text;
}

struct SortCase {
  std::vector<double> scores;
  std::string expectedOrder;
};

class PairSortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(PairSortTest, SortsAscendingWithoutMovingEqualOrNaNKeys) {
  std::vector<PairMap> pairs = pairsWithScores(GetParam().scores);
  // Ordering comparisons with NaN are false, so such keys break the strict weak ordering that
  // std::sort and std::stable_sort require. The result is still fixed here: in {NaN, 5, 1} the 1
  // passes the 5 but stops at the NaN.
  SortedAnchors::sortPairs(pairs);
  EXPECT_EQ(order(pairs), GetParam().expectedOrder);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PairSortTest,
    ::testing::Values(SortCase{{2, 1, kInf, 0}, "P3 P1 P0 P2 "},
                      // Equal keys keep their order.
                      SortCase{{5, 5, 1, 5}, "P2 P0 P1 P3 "},
                      // A not-a-number key stays put and blocks what lies on either side.
                      SortCase{{3, kNaN, 1, 2}, "P0 P1 P2 P3 "},
                      SortCase{{kNaN, 5, 1}, "P0 P2 P1 "}, SortCase{{}, ""}));

TEST(ScoreEntrySort, EqualScoresKeepCreationOrder) {
  std::vector<ScoreEntry> scores{{"A", 3.0}, {"B", 1.0}, {"C", 3.0}, {"D", -2.0}};
  SortedAnchors::sortScoreEntries(scores);
  std::vector<std::string> keys;
  for (const auto& s : scores) keys.push_back(s.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"D", "B", "A", "C"}));
}

}  // namespace
}  // namespace velk
