/*
 * Runs the whole anchor scoring on small surveys and compares pairs, scores, anchor orders and
 * diagnostic lines with hand-computed figures. A Survey holds the device records, a fake range
 * source and the captured diagnostics; run() passes them to scoreAnchors, which asks the source
 * for the ranges of each pair in both directions. The expected figures follow the values from
 * there: they are clustered, clusters with means close to the primary anchor's are kept, and a
 * pair is settled when at least 50 percent of its values are kept.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/survey/sorted_anchors.h"

namespace velk {
namespace {

using Values = std::vector<std::int64_t>;
using Ids = std::vector<std::string>;

const std::string kA = "0A0001";
const std::string kB = "0A0002";
const std::string kC = "0A0003";

AdminRecord device(const std::string& id, int hwId) {
  AdminRecord info;
  info.deviceId = id;
  info.hwId = hwId;
  return info;
}

// Stands in for the store: fixed ranges per (did, dida2a), and a record of the calls made.
struct FakeTofs {
  std::map<std::pair<std::string, std::string>, Values> ranges;
  std::vector<std::pair<std::string, std::string>> calls;

  // The lambda holds a pointer to this object, so the FakeTofs must stay in place while the query
  // is in use. A call is recorded before the lookup, so pairs without ranges appear in calls too;
  // they yield an empty list.
  SortedAnchors::TofQuery query() {
    return [this](const std::string& did, const std::string& other) {
      calls.emplace_back(did, other);
      auto it = ranges.find({did, other});
      return it == ranges.end() ? Values{} : it->second;
    };
  }
};

Values repeated(std::int64_t value, std::size_t count) {
  return Values(count, value);
}

Values concat(Values a, const Values& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Survey {
  Survey() = default;
  // Anchors A and B (listed out of order) with the given ranges A->B and B->A.
  Survey(Values fromA, Values fromB) {
    devices = {device(kB, 71), device(kA, 71)};
    tofs.ranges[{kA, kB}] = std::move(fromA);
    tofs.ranges[{kB, kA}] = std::move(fromB);
  }

  std::vector<AdminRecord> devices;
  FakeTofs tofs;
  CapturedDiagnostics diagnostics;

  // scoreAnchors works on the devices member itself, so records it removes are gone from the
  // Survey afterwards. A second run would add its queries to tofs.calls behind those of the first.
  SortedAnchorsResult run() {
    return SortedAnchors(22).scoreAnchors(devices, tofs.query(), diagnostics);
  }
};

// anchorsList has two results: the caller's vector loses the records whose hwId is not 71 but
// keeps its order, while the returned ids are sorted. That is why 0C0000 comes first in devices
// and last in the list.
TEST(AnchorsList, KeepsOnlyAnchorsAndSortsTheirIds) {
  std::vector<AdminRecord> devices{device("0C0000", 71), device("0B0000", 119),
                                   device("0A0000", 71), device("0D0000", 0)};
  EXPECT_EQ(SortedAnchors::anchorsList(devices), (Ids{"0A0000", "0C0000"}));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].deviceId, "0C0000");
  EXPECT_EQ(devices[1].deviceId, "0A0000");
}

// Three anchors with hand-computed figures:
// A-B: A gives [1000..1003] and [1004..1006] (one zero removed), B gives [1010..1013]; all three
//      cluster means (1001.5, 1005, 1011.5) lie within 22 of 1001.5.
// A-C: C is primary with [2100..2102]; A's cluster at 2000 is 101 away, so rejected is 3/8 -> 37.
// B-C: B gives [1500, 1510, 1520] (1530 dropped) and [1505..1508]; C gives [1512, 1513].
class ThreeAnchorSurvey : public ::testing::Test {
 protected:
  void SetUp() override {
    survey.devices = {device(kC, 71), device("0T0000", 119), device(kA, 71), device(kB, 71)};
    auto& r = survey.tofs.ranges;
    r[{kA, kB}] = {1000, 1001, 1002, 1003, 1004, 1005, 0, 1006};
    r[{kB, kA}] = {1010, 1011, 1012, 1013};
    r[{kA, kC}] = {2000, 2000, 5000, 5000};
    r[{kC, kA}] = {2003, 2100, 2101, 2102};
    r[{kB, kC}] = {1500, 1510, 1520, 1530, 1505, 1506, 1507, 1508};
    r[{kC, kB}] = {1512, 1513};
    result = survey.run();
  }

  Survey survey;
  SortedAnchorsResult result;
};

TEST_F(ThreeAnchorSurvey, QueriesEachPairBothWaysInIdOrder) {
  using Call = std::pair<std::string, std::string>;
  EXPECT_EQ(survey.tofs.calls,
            (std::vector<Call>{{kA, kB}, {kB, kA}, {kA, kC}, {kC, kA}, {kB, kC}, {kC, kB}}));
  EXPECT_EQ(survey.devices.size(), 3u) << "the tag record is removed";
}

TEST_F(ThreeAnchorSurvey, PairFiguresFollowTheConsistentClusters) {
  ASSERT_EQ(result.scoredPairs.size(), 2u);
  const PairMap& ab = result.scoredPairs[0];
  EXPECT_EQ(ab.pair, kA + "-" + kB);
  // The mean of the three cluster means, (1001.5 + 1005 + 1011.5) / 3 = 1006, is scaled by 4.617.
  // Each cluster weighs the same, whatever its number of values.
  EXPECT_DOUBLE_EQ(ab.avgDist, 1006.0 * 4.617);
  // The means lie -4.5, -1 and 5.5 from 1006, and their squares add up to 51.5. The sum is divided
  // by the number of means, not by one less.
  EXPECT_DOUBLE_EQ(ab.deviation, std::sqrt(51.5 / 3));
  EXPECT_EQ(ab.validAnchors, (Ids{kA, kB}));
  // rejected holds the percentage of values kept in consistent clusters, here 11 of 7 + 4.
  // Counting the removed zero as well would give 11 of 12, which truncates to 91.
  EXPECT_EQ(ab.rejected, 100) << "lengths are counted after the zeros are removed";
  EXPECT_EQ(ab.rejectedA, 7);
  EXPECT_EQ(ab.rejectedB, 4);
  EXPECT_DOUBLE_EQ(ab.pairScore, 11 / std::sqrt(51.5 / 3));

  const PairMap& bc = result.scoredPairs[1];
  EXPECT_EQ(bc.pair, kB + "-" + kC);
  EXPECT_DOUBLE_EQ(bc.avgDist, (1510.0 + 1506.5 + 1512.5) / 3 * 4.617);
  // B keeps 7 of its 8 values and C both of its 2, so 9 of 10 count.
  EXPECT_EQ(bc.rejected, 90);
  EXPECT_EQ(bc.rejectedA, 7);
  EXPECT_EQ(bc.rejectedB, 2);
  EXPECT_NEAR(bc.pairScore, 3.65734149198442, 1e-12);
}

TEST_F(ThreeAnchorSurvey, SettledEntriesCountValuesInsteadOfDividing) {
  ASSERT_EQ(result.settledPairs.size(), 2u);
  EXPECT_EQ(result.settledPairs.entries()[0].first, kA + "-" + kB);
  EXPECT_EQ(result.settledPairs.entries()[1].first, kB + "-" + kC);
  const SettledPair* ab = result.settledPairs.find(kA + "-" + kB);
  EXPECT_DOUBLE_EQ(ab->pairScore, 11.0);
  EXPECT_EQ(ab->validAnchors, (Ids{kA, kB}));
  EXPECT_FALSE(result.settledPairs.contains(kC + "-" + kA)) << "rej 37 is not settled";
  // The ids are given in the opposite order to the stored key, and the lookup must still reach the
  // same entry.
  EXPECT_EQ(findSettledPair(result.settledPairs, kC, kB), result.settledPairs.find(kB + "-" + kC));
}

TEST_F(ThreeAnchorSurvey, OrdersPairsAndAnchors) {
  // The higher pairScore comes first: 9 / 2.461 = 3.66 for B-C against 11 / 4.143 = 2.65 for A-B.
  EXPECT_EQ(result.anchorsByPair, (Ids{kB + "-" + kC, kA + "-" + kB}));
  // Anchors follow the order of the pairs above, each listed once: B and C from the first pair,
  // then A, since B is already there.
  EXPECT_EQ(result.pairedAnchors, (Ids{kB, kC, kA}));
  // Scores: A 7/s1 = 1.69; B (4/s1 + 7)/s3 = 3.24, where the B-C spread divides B's whole
  // score; C (3 + 2)/s3 = 2.03, its A-C share never divided (spread 0).
  EXPECT_EQ(result.anchorsByScore, (Ids{kB, kC, kA}));
}

TEST_F(ThreeAnchorSurvey, WritesSettledPairsAndScoresBeforeAndAfterSorting) {
  const auto lines = survey.diagnostics.lines();
  ASSERT_EQ(lines.size(), 3u);
  // The text is compared digit for digit, so even a reordered floating-point sum that changes the
  // last digit fails here. pairScore is the plain count of 11, unlike the divided score in
  // scoredPairs.
  EXPECT_EQ(lines[0],
            "{0A0001-0A0002: {avgDist: 4644.702, std: 4.143267631552018, valid_ancs: [0A0001, "
            "0A0002], rej: 100, rejA: 7, rejB: 4, pairScore: 11.0}, 0A0002-0A0003: {avgDist: "
            "6970.131, std: 2.4608038433722337, valid_ancs: [0A0002, 0A0003], rej: 90, rejA: 7, "
            "rejB: 2, pairScore: 9.0}}");
  EXPECT_EQ(lines[1],
            "[{key: 0A0001, score: 1.6894877720891723}, {key: 0A0002, score: 3.2369185400553135}, "
            "{key: 0A0003, score: 2.031856384435789}]");
  EXPECT_EQ(lines[2],
            "[{key: 0A0001, score: 1.6894877720891723}, {key: 0A0003, score: 2.031856384435789}, "
            "{key: 0A0002, score: 3.2369185400553135}]");
}

TEST(SortedAnchors, PairWithValuesOnlyFromTheSecondAnchorMakesItPrimary) {
  Survey survey({}, {1000, 1001, 1002, 1003});
  const SortedAnchorsResult result = survey.run();
  ASSERT_EQ(result.scoredPairs.size(), 1u);
  const PairMap& map = result.scoredPairs[0];
  EXPECT_EQ(map.pair, kB + "-" + kA);
  EXPECT_EQ(map.validAnchors, Ids{kB});
  // The A and B in these two names mean the first and second anchor of the pair as named, here
  // B-A, so the 4 is the count of kB.
  EXPECT_EQ(map.rejectedA, 4);
  EXPECT_EQ(map.rejectedB, 0);
  EXPECT_EQ(map.rejected, 100);
  EXPECT_EQ(result.anchorsByScore, (Ids{kB, kA})) << "B holds 4, A holds 0";
}

TEST(SortedAnchors, EqualTotalsMakeTheFirstAnchorPrimaryAndMeansMustLieWithin22) {
  struct Case {
    std::int64_t bValue;
    Ids validAncs;
    std::int64_t rejectedB;
  };
  // The limit is inclusive: 1022 - 1000 = 22 is consistent, 23 is not. With 1023 only 4 of 8
  // values count, which is exactly 50 percent, so the pair is still settled and scoredPairs keeps
  // its one entry.
  for (const Case& c : {Case{1022, {kA, kB}, 4}, Case{1023, {kA}, 0}}) {
    Survey survey(repeated(1000, 4), repeated(c.bValue, 4));
    const SortedAnchorsResult result = survey.run();
    ASSERT_EQ(result.scoredPairs.size(), 1u) << c.bValue;
    EXPECT_EQ(result.scoredPairs[0].pair, kA + "-" + kB);
    EXPECT_EQ(result.scoredPairs[0].validAnchors, c.validAncs) << c.bValue;
    EXPECT_EQ(result.scoredPairs[0].rejectedB, c.rejectedB) << c.bValue;
  }
}

TEST(SortedAnchors, SingleConsistentMeanOnAShortPairGivesNaNScore) {
  // Mean 100 -> avgDist 461.7: std 0 makes the score infinite, the correction makes it NaN.
  Survey survey(repeated(100, 4), {});
  const SortedAnchorsResult result = survey.run();
  ASSERT_EQ(result.scoredPairs.size(), 1u);
  const PairMap& map = result.scoredPairs[0];
  EXPECT_DOUBLE_EQ(map.avgDist, 461.7);
  EXPECT_EQ(map.deviation, 0.0);
  // NaN is not equal to itself, so an equality check could not confirm it.
  EXPECT_TRUE(std::isnan(map.pairScore));
  const SettledPair* settled = result.settledPairs.find(kA + "-" + kB);
  ASSERT_NE(settled, nullptr);
  // The settled score starts from the count of 4 and not from 4 / 0, so it stays finite: 4 -
  // 2076.6 = -2072.6.
  EXPECT_DOUBLE_EQ(settled->pairScore, 4 + (461.7 - 1500) * 2);
  // Scores are undivided (std 0) and corrected: A (4 - 1500) * 2, B (0 - 1500) * 2.
  EXPECT_EQ(survey.diagnostics.lines().back(),
            "[{key: 0A0002, score: -3000.0}, {key: 0A0001, "
            "score: -2992.0}]");
}

TEST(SortedAnchors, LongPairWithSingleMeanHasInfiniteScore) {
  Survey survey(repeated(1000, 4), {});
  const SortedAnchorsResult result = survey.run();
  ASSERT_EQ(result.scoredPairs.size(), 1u);
  // avgDist is 4617 here, so the correction seen on the short pair does not apply and 4 / 0 stays
  // infinite.
  EXPECT_TRUE(std::isinf(result.scoredPairs[0].pairScore));
  EXPECT_DOUBLE_EQ(result.settledPairs.find(kA + "-" + kB)->pairScore, 4.0);
}

// A holds `fullChunks` chunks of 1000 plus [1000, 9000] (whose 9000 is dropped); B holds
// `bCount` values of 3000, never consistent with A. So nP = 4 * fullChunks + 1 and nQ = 0.
struct RejCase {
  std::size_t fullChunks;
  // Must stay low enough that B's clusters hold no more values than A's, or B would become primary
  // and the pair would change its name. With 25 values the last one is alone in its chunk, so B's
  // clusters hold 24 against A's 25.
  std::size_t bCount;
  // A's list has 4 * fullChunks + 2 values, so the percentage is nP out of that plus bCount. For 6
  // and 25 it is 25 out of 26 + 25, or 49.02, truncated to 49.
  std::int64_t rejected;
};

class RejectionTest : public ::testing::TestWithParam<RejCase> {};

TEST_P(RejectionTest, PercentageIsTruncatedAndSettlesAtFifty) {
  const RejCase& c = GetParam();
  Survey survey(concat(repeated(1000, 4 * c.fullChunks), {1000, 9000}), repeated(3000, c.bCount));
  const SortedAnchorsResult result = survey.run();
  const bool settled = c.rejected >= 50;
  ASSERT_EQ(result.scoredPairs.size(), settled ? 1u : 0u);
  EXPECT_EQ(result.settledPairs.size(), settled ? 1u : 0u);
  if (settled) {
    // A pair below the limit is missing from scoredPairs, so its percentage can only be checked
    // through that absence.
    EXPECT_EQ(result.scoredPairs[0].rejected, c.rejected);
  }
  // The scores stay whether or not the pair is settled: A holds nP, B nothing.
  EXPECT_EQ(result.anchorsByScore, (Ids{kA, kB}));
  EXPECT_TRUE(result.pairedAnchors.empty() == !settled);
}

INSTANTIATE_TEST_SUITE_P(
    Percentages, RejectionTest,
    ::testing::Values(RejCase{6, 25, 49},  // 25 of 51
                      RejCase{6, 24, 50},  // 25 of 50
                      // 29 of 50: (29 / 50) * 100 is 57.99999999999999 in floating point.
                      RejCase{7, 20, 57}));

TEST(SortedAnchors, EqualScoresPutTheLaterEntryFirst) {
  Survey survey(repeated(1000, 4), repeated(1000, 4));
  // Both anchors score 4. The ascending sort keeps them as A, B, and the result lists the highest
  // first by reading from the end, which puts B in front.
  EXPECT_EQ(survey.run().anchorsByScore, (Ids{kB, kA}));
}

TEST(SortedAnchors, PairsWithoutUsableValuesAreReportedAndLeftOut) {
  struct Case {
    Values fromA;
    Values fromB;
    std::string line;
  };
  const std::vector<Case> cases{
      {{}, {}, "0A0001-0A0002 = 0 / 0A0002-0A0001 = 0"},
      {{0, 0, 0}, {0}, "0A0001-0A0002 = 0 / 0A0002-0A0001 = 0"},
      // Single values after zero removal form no cluster on either side.
      {{500, 0}, {0, 0, 0, 0, 700}, "0A0001-0A0002 = 1 / 0A0002-0A0001 = 1"},
  };
  for (const Case& c : cases) {
    Survey survey(c.fromA, c.fromB);
    const SortedAnchorsResult result = survey.run();
    EXPECT_TRUE(result.scoredPairs.empty());
    EXPECT_TRUE(result.anchorsByScore.empty()) << "no score entries for " << c.line;
    // The counts in the first line are taken after zero removal. The settled pairs and the two
    // score lists are still written after it, all empty.
    EXPECT_EQ(survey.diagnostics.lines(), (std::vector<std::string>{c.line, "{}", "[]", "[]"}));
  }
}

TEST(SortedAnchors, FewerThanTwoAnchorsGiveAnEmptyResult) {
  Survey survey;
  // Only one anchor remains once the 119 record is dropped, so there is no pair to query.
  survey.devices = {device(kA, 71), device(kB, 119)};
  const SortedAnchorsResult result = survey.run();
  EXPECT_TRUE(survey.tofs.calls.empty());
  EXPECT_TRUE(result.scoredPairs.empty());
  EXPECT_TRUE(result.anchorsByScore.empty());
}

}  // namespace
}  // namespace velk
