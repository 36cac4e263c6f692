#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/survey/sorted_anchors.h"

namespace velk {

namespace {

constexpr std::size_t kChunkSize = 4;

// Where v lies against the window [a, a + tolerance] of its cluster; v >= a as the chunk is
// sorted. The distance is taken unsigned so that no pair of stored values can overflow it.
struct WindowPlace {
  bool inside;      // v <= a + tolerance
  bool beforeEdge;  // v < a + tolerance
};

WindowPlace placeInWindow(std::int64_t v, std::int64_t a, std::int64_t tolerance) {
  const std::uint64_t distance = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(a);
  if (tolerance < 0) return {false, false};
  const auto width = static_cast<std::uint64_t>(tolerance);
  return {distance <= width, distance < width};
}

}  // namespace

std::vector<std::vector<std::int64_t>> SortedAnchors::chunkClusters(
    const std::vector<std::int64_t>& values) const {
  std::vector<std::vector<std::int64_t>> clusters;
  for (std::size_t start = 0; start < values.size(); start += kChunkSize) {
    const std::size_t stop = std::min(values.size(), start + kChunkSize);
    std::vector<std::int64_t> chunk;
    for (std::size_t i = start; i < stop; ++i) {
      if (values[i] != 0) chunk.push_back(values[i]);
    }
    // A chunk reduced to a single value has nothing to agree with, so it gives no cluster.
    std::vector<std::int64_t> cluster = largestCluster(std::move(chunk));
    if (!cluster.empty()) clusters.push_back(std::move(cluster));
  }
  return clusters;
}

std::vector<std::int64_t> SortedAnchors::largestCluster(std::vector<std::int64_t> chunk) const {
  std::sort(chunk.begin(), chunk.end());
  std::vector<std::vector<std::int64_t>> clusters;
  std::vector<std::int64_t> current;
  std::int64_t a = 0;
  std::size_t i = 0;
  while (i < chunk.size()) {
    const std::int64_t v = chunk[i];
    const bool opening = current.empty();
    if (opening) {
      // A last value that would open a cluster alone is dropped.
      if (i + 1 == chunk.size()) break;
      a = v;
    }
    const WindowPlace place = placeInWindow(v, a, tolerance_);
    if (place.inside) current.push_back(v);
    if (place.beforeEdge) {
      ++i;
    } else {
      // A value on the edge closes this cluster and opens the next one as well.
      clusters.push_back(std::move(current));
      current.clear();
      // With a window of zero width or less the value would open cluster after cluster forever;
      // the value that opened a cluster is always used up.
      if (opening) ++i;
    }
  }
  clusters.push_back(std::move(current));

  const std::vector<std::int64_t>* largest = nullptr;
  for (const auto& cluster : clusters) {
    if (cluster.empty()) continue;
    if (largest == nullptr || cluster.size() > largest->size()) largest = &cluster;
  }
  return largest == nullptr ? std::vector<std::int64_t>{} : *largest;
}

}  // namespace velk
