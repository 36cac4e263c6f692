#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/protocol/packets.h"
#include "core/runtime/diagnostics.h"
#include "core/survey/survey_result.h"

namespace velk {

// Turns stored anchor-to-anchor ranges into one distance estimate and consistency score per
// anchor pair, and orders pairs and anchors by those scores.
class SortedAnchors {
 public:
  explicit SortedAnchors(int tolerance) : tolerance_(tolerance) {}

  // Width of the clustering window and limit for consistent means, in raw ranging units.
  int tolerance() const { return tolerance_; }

  // The latest ranges that anchor `did` reported for anchor `dida2a` (the store's
  // recentAnchorRanges).
  using TofQuery =
      std::function<std::vector<std::int64_t>(const std::string& did, const std::string& dida2a)>;

  // Scores every pair of the anchors in `deviceInfos` (non-anchor records are removed from it).
  SortedAnchorsResult scoreAnchors(std::vector<AdminRecord>& deviceInfos, const TofQuery& query,
                                   DiagnosticOutput& diagnostics) const;

  // Removes every non-anchor record in place; returns the anchor ids sorted ascending.
  static std::vector<std::string> anchorsList(std::vector<AdminRecord>& deviceInfos);
  // One cluster per chunk of four values; a chunk that yields no cluster contributes none.
  std::vector<std::vector<std::int64_t>> chunkClusters(
      const std::vector<std::int64_t>& values) const;
  // The largest cluster of one chunk (zeros already removed); empty when there is none.
  std::vector<std::int64_t> largestCluster(std::vector<std::int64_t> chunk) const;
  // Plain bubble sorts, ascending; equal keys and not-a-number comparisons never swap.
  static void sortPairs(std::vector<PairMap>& pairs);
  static void sortScoreEntries(std::vector<ScoreEntry>& scores);

 private:
  int tolerance_;
};

}  // namespace velk
