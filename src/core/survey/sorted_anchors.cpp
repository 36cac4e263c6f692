/*
 * Scores pairs of anchors from the ranges each side reported for the other, then ranks pairs and
 * anchors by those scores. scoreAnchors visits each pair once in id order; scorePair clusters both
 * directions, measures agreement against one reference cluster and returns the pair's figures. The
 * pairs share one score list, whose running totals are divided and corrected along the way, so the
 * visiting order can change the ranking. A pair that does not settle is left out of the pair
 * results but has still altered both anchors' totals.
 */
#include "core/survey/sorted_anchors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "core/protocol/protocol_constants.h"
#include "core/survey/survey_text.h"

namespace velk {

namespace {

// Ranges are raw ranging units; distances are that times this factor.
// Pairs at most this far apart get the short-pair correction of their scores.
constexpr double kShortPairDistance = 1500.0;
// Pairs with at least this percentage of their values in consistent clusters are settled.
constexpr std::int64_t kSettledRejection = 50;

// Runs before chunking, so the remaining values close up: 0, 5, 6, 0, 7, 8 becomes one chunk of
// four instead of two. The total behind the percentage also counts only what is left.
std::vector<std::int64_t> withoutZeros(std::vector<std::int64_t> values) {
  values.erase(std::remove(values.begin(), values.end(), 0), values.end());
  return values;
}

double meanOf(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double clusterMean(const std::vector<std::int64_t>& cluster) {
  double sum = 0.0;
  for (std::int64_t v : cluster) sum += static_cast<double>(v);
  return sum / static_cast<double>(cluster.size());
}

// Population standard deviation: the root of the mean squared deviation from the mean.
double populationStd(const std::vector<double>& values) {
  const double mean = meanOf(values);
  double squares = 0.0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(values.size()));
}

std::int64_t valueCount(const std::vector<std::vector<std::int64_t>>& clusters) {
  std::int64_t count = 0;
  for (const auto& cluster : clusters) count += static_cast<std::int64_t>(cluster.size());
  return count;
}

// Gives back an index instead of a reference because adding the second anchor of a pair can
// reallocate the list. A new key starts at zero.
std::size_t scoreIndex(std::vector<ScoreEntry>& scores, const std::string& key) {
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (scores[i].key == key) return i;
  }
  scores.push_back(ScoreEntry{key, 0.0});
  return scores.size() - 1;
}

void appendIfAbsent(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

std::string missingPairLine(const std::string& a, const std::string& b, std::size_t lengthA,
                            std::size_t lengthB) {
  return a + "-" + b + " = " + std::to_string(lengthA) + " / " + b + "-" + a + " = " +
         std::to_string(lengthB);
}

// The figures of one pair before they are sorted into the result.
struct PairOutcome {
  PairMap map;
  bool settled = false;
};

}  // namespace

// The ids are sorted so that pairs are visited in the same order however the records arrive. The
// caller's list stays filtered afterwards.
std::vector<std::string> SortedAnchors::anchorsList(std::vector<AdminRecord>& deviceInfos) {
  std::erase_if(deviceInfos, [](const AdminRecord& info) { return info.hwId != kAnchorHwId; });
  std::vector<std::string> ids;
  ids.reserve(deviceInfos.size());
  for (const auto& info : deviceInfos) ids.push_back(info.deviceId);
  std::sort(ids.begin(), ids.end());
  return ids;
}

namespace {

// Scores one pair (a, b) into `scores`; nullopt when neither side gave anything to score.
std::optional<PairOutcome> scorePair(const SortedAnchors& engine, const std::string& a,
                                     const std::string& b, const SortedAnchors::TofQuery& query,
                                     std::vector<ScoreEntry>& scores,
                                     DiagnosticOutput& diagnostics) {
  const std::vector<std::int64_t> valuesA = withoutZeros(query(a, b));
  const std::vector<std::int64_t> valuesB = withoutZeros(query(b, a));
  const auto clustersA = engine.chunkClusters(valuesA);
  const auto clustersB = engine.chunkClusters(valuesB);
  // Without a cluster on either side there is no mean to measure the pair by.
  if (clustersA.empty() && clustersB.empty()) {
    // With a tolerance of zero or more, two nonzero values are enough for a cluster, so the line
    // then reports at most one value per side.
    diagnostics.writeLine(missingPairLine(a, b, valuesA.size(), valuesB.size()));
    return std::nullopt;
  }

  // A tie goes to a, the smaller id. The primary side has at least one cluster, since the other
  // side cannot outnumber it, which makes the front() calls below valid.
  const bool aIsPrimary = valueCount(clustersA) >= valueCount(clustersB);
  const std::string& p = aIsPrimary ? a : b;
  const std::string& q = aIsPrimary ? b : a;
  const auto& clustersP = aIsPrimary ? clustersA : clustersB;
  const auto& clustersQ = aIsPrimary ? clustersB : clustersA;
  const double limit = static_cast<double>(engine.tolerance());

  PairOutcome outcome;
  PairMap& map = outcome.map;
  map.validAnchors.push_back(p);
  // The primary's first cluster is the fixed reference. With a limit of 22 and w = 300, a mean of
  // 315 joins and 330 does not; two joined means may still lie up to 44 apart.
  const double w = clusterMean(clustersP.front());
  std::vector<double> means{w};
  std::int64_t nP = static_cast<std::int64_t>(clustersP.front().size());
  for (std::size_t k = 1; k < clustersP.size(); ++k) {
    const double mean = clusterMean(clustersP[k]);
    if (std::fabs(w - mean) <= limit) {
      means.push_back(mean);
      nP += static_cast<std::int64_t>(clustersP[k].size());
    }
  }
  std::int64_t nQ = 0;
  for (const auto& cluster : clustersQ) {
    const double mean = clusterMean(cluster);
    if (std::fabs(w - mean) <= limit) {
      means.push_back(mean);
      nQ += static_cast<std::int64_t>(cluster.size());
      appendIfAbsent(map.validAnchors, q);
    }
  }

  const std::size_t indexP = scoreIndex(scores, p);
  const std::size_t indexQ = scoreIndex(scores, q);
  scores[indexP].score += static_cast<double>(nP);
  scores[indexQ].score += static_cast<double>(nQ);
  const double spread = populationStd(means);
  // The whole accumulated score is divided, earlier pairs' shares included.
  if (spread > 0.0) {
    scores[indexP].score /= spread;
    scores[indexQ].score /= spread;
  }

  const std::int64_t consistent = nP + nQ;
  const auto total = static_cast<double>(valuesA.size() + valuesB.size());
  map.pair = p + "-" + q;
  map.avgDist = meanOf(means) * kMmPerRangingUnit;
  map.deviation = spread;
  // The percentage of nonzero values that agreed, cut to a whole number: 11 of 16 is 68.75 and
  // becomes 68.
  map.rejected =
      static_cast<std::int64_t>(std::trunc(static_cast<double>(consistent) / total * 100));
  // A stands for the primary anchor and B for the other one, which need not be the order of the
  // ids.
  map.rejectedA = nP;
  map.rejectedB = nQ;
  // A zero spread makes this infinite, as nP is at least 1.
  map.pairScore = static_cast<double>(consistent) / spread;
  if (map.avgDist <= kShortPairDistance) {
    map.pairScore = map.pairScore - (map.pairScore - kShortPairDistance) * 2;
    scores[indexP].score = (scores[indexP].score - kShortPairDistance) * 2;
    scores[indexQ].score = (scores[indexQ].score - kShortPairDistance) * 2;
  }
  outcome.settled = map.rejected >= kSettledRejection;
  return outcome;
}

// Copies the figures without the pair text, which serves as the map key. The score restarts from
// the agreeing values and loses twice the shortfall below the short distance: 16 values at 1200
// give 16 + (1200 - 1500) * 2 = -584.
SettledPair settledEntry(const PairMap& map) {
  SettledPair entry{static_cast<const PairFigures&>(map)};
  entry.pairScore = static_cast<double>(map.rejectedA + map.rejectedB);
  if (entry.avgDist <= kShortPairDistance) {
    entry.pairScore += (entry.avgDist - kShortPairDistance) * 2;
  }
  return entry;
}

}  // namespace

SortedAnchorsResult SortedAnchors::scoreAnchors(std::vector<AdminRecord>& deviceInfos,
                                                const TofQuery& query,
                                                DiagnosticOutput& diagnostics) const {
  const std::vector<std::string> ids = anchorsList(deviceInfos);
  SortedAnchorsResult result;
  std::vector<ScoreEntry> scores;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      auto outcome = scorePair(*this, ids[i], ids[j], query, scores, diagnostics);
      if (!outcome || !outcome->settled) continue;
      // The settled figures are copied before the next line moves the map away.
      result.settledPairs.set(outcome->map.pair, settledEntry(outcome->map));
      result.scoredPairs.push_back(std::move(outcome->map));
    }
  }

  sortPairs(result.scoredPairs);
  diagnostics.writeLine(describeSortedFinal(result.settledPairs));
  diagnostics.writeLine(describeScoreEntries(scores));
  sortScoreEntries(scores);
  diagnostics.writeLine(describeScoreEntries(scores));

  // Read from the end: the best-scored pair, and among equal scores the one handled later, first.
  for (auto it = result.scoredPairs.rbegin(); it != result.scoredPairs.rend(); ++it) {
    appendIfAbsent(result.anchorsByPair, it->pair);
    // Splits at the first dash, so the primary id must not contain one.
    const std::size_t dash = it->pair.find('-');
    appendIfAbsent(result.pairedAnchors, it->pair.substr(0, dash));
    appendIfAbsent(result.pairedAnchors, it->pair.substr(dash + 1));
  }
  // Unlike pairedAnchors, this also lists anchors whose pairs were scored but did not settle.
  for (auto it = scores.rbegin(); it != scores.rend(); ++it)
    result.anchorsByScore.push_back(it->key);
  return result;
}

}  // namespace velk
