#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/ordered_map.h"

namespace velk {

// The figures of one anchor pair. Where a field's key in the result map (as the survey's
// diagnostic lines print it) differs from its name, the key is beside it.
struct PairFigures {
  double avgDist = 0.0;
  double deviation = 0.0;                 // "std": the standard deviation of the pair's distances
  std::vector<std::string> validAnchors;  // "valid_ancs"
  std::int64_t rejected = 0;              // "rej"
  std::int64_t rejectedA = 0;             // "rejA"
  std::int64_t rejectedB = 0;             // "rejB"
  double pairScore = 0.0;
};

// One anchor pair with data, as scored.
struct PairMap : PairFigures {
  std::string pair;  // primary anchor id, "-", other anchor id
};

// A pair whose "rej" is at least 50; "pairScore" here is rejectedA + rejectedB with its own
// correction.
struct SettledPair : PairFigures {};

struct ScoreEntry {
  std::string key;
  double score = 0.0;
};

// The result map of the pair scoring engine.
struct SortedAnchorsResult {
  std::vector<PairMap> scoredPairs;
  OrderedMap<std::string, SettledPair> settledPairs;  // "sorted_final"
  std::vector<std::string> pairedAnchors;             // "ancs": every anchor of a scored pair
  std::vector<std::string> anchorsByPair;
  std::vector<std::string> anchorsByScore;  // "anc_score": best first
};

// The settled entry of the pair a-b, whichever order its text names them in; nullptr if none.
const SettledPair* findSettledPair(const OrderedMap<std::string, SettledPair>& sortedFinal,
                                   const std::string& a, const std::string& b);

}  // namespace velk
