#include <cstddef>
#include <utility>
#include <vector>

#include "core/survey/sorted_anchors.h"

namespace velk {

// Plain bubble sorts on purpose: their treatment of equal and not-a-number keys decides the
// survey order, which a library sort does not promise.
void SortedAnchors::sortPairs(std::vector<PairMap>& pairs) {
  const std::size_t n = pairs.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j + i + 1 < n; ++j) {
      // Not-a-number keys compare false and so never move.
      if (pairs[j].pairScore > pairs[j + 1].pairScore) std::swap(pairs[j], pairs[j + 1]);
    }
  }
}

void SortedAnchors::sortScoreEntries(std::vector<ScoreEntry>& scores) {
  const std::size_t n = scores.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j + i + 1 < n; ++j) {
      if (scores[j].score > scores[j + 1].score) std::swap(scores[j], scores[j + 1]);
    }
  }
}

}  // namespace velk
