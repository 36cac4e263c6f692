#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/ordered_map.h"

namespace velk {

// The figures of one anchor pair. Field names are the result map's keys.
struct PairFigures {
  double avgDist = 0.0;
  double std = 0.0;
  std::vector<std::string> valid_ancs;
  std::int64_t rej = 0;
  std::int64_t rejA = 0;
  std::int64_t rejB = 0;
  double pairScore = 0.0;
};

// One anchor pair with data, as scored.
struct PairMap : PairFigures {
  std::string pair;  // primary anchor id, "-", other anchor id
};

// A pair whose "rej" is at least 50; "pairScore" here is rejA + rejB with its own correction.
struct SettledPair : PairFigures {};

struct ScoreEntry {
  std::string key;
  double score = 0.0;
};

// The result map of the pair scoring engine.
struct SortedAnchorsResult {
  std::vector<PairMap> scoredPairs;
  OrderedMap<std::string, SettledPair> sorted_final;
  std::vector<std::string> ancs;
  std::vector<std::string> anchorsByPair;
  std::vector<std::string> anc_score;
};

// The settled entry of the pair a-b, whichever order its text names them in; nullptr if none.
const SettledPair* findSettledPair(const OrderedMap<std::string, SettledPair>& sortedFinal,
                                   const std::string& a, const std::string& b);

}  // namespace velk
