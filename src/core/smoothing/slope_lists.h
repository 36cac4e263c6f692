#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/smoothing/slope_screen.h"

namespace velk {

// Which raw position a window point is: its cycle and period, and its values. Two windows of
// one tag that hold a point with the same identity hold the same point.
struct WindowPointId {
  std::int64_t cycleId = 0;
  std::int64_t periodId = 0;
  std::int64_t xu = 0;
  std::int64_t yu = 0;
  bool operator==(const WindowPointId&) const = default;
};

// Each point's slopes to its partners, kept in ascending order while one tag's window changes a
// point or two at a time, so that the mean slopes of a new window cost a few insertions per
// point and one pass over each list's middle, instead of ordering every list again.
//
// meanSlopes() gives exactly what meanSlopes(points) gives, bit for bit: a pair's slope does
// not depend on where the window's time axis starts (the times are whole numbers, so their
// differences are exact), and the middle-slice mean depends only on the sorted values.
class SlopeLists {
 public:
  // `points` and `ids` describe the window in the same order. Falls back to ordering every list
  // afresh when the window changed too much, or when its points break what the lists rely on
  // (two points with one identity, times too large to be whole numbers).
  std::vector<std::optional<MeanSlope>> meanSlopes(const std::vector<RawPoint>& points,
                                                   const std::vector<WindowPointId>& ids);

 private:
  struct Entry {
    WindowPointId id;
    double xu = 0.0;
    double yu = 0.0;
    std::vector<double> slopesX;  // ascending
    std::vector<double> slopesY;  // ascending
  };

  bool usable(const std::vector<RawPoint>& points, const std::vector<WindowPointId>& ids) const;
  void rebuild(const std::vector<RawPoint>& points, const std::vector<WindowPointId>& ids);
  // Follows a small change: `stays` marks the kept entries still in the window, `added` the
  // window's new points. False when a kept list did not hold a slope it should have.
  bool follow(const std::vector<RawPoint>& points, const std::vector<WindowPointId>& ids,
              const std::vector<char>& stays, const std::vector<std::size_t>& added);
  // The time between two kept points, as the window's axis gives it.
  static double timeBetween(const WindowPointId& a, const WindowPointId& b);

  std::vector<Entry> entries_;
  // Indexes entries_ by identity; false (leaving the index empty) when one came twice.
  bool indexEntries();
  // The entry of a point, or nullptr.
  const std::size_t* entryOf(const WindowPointId& id) const;
  // Every entry's identity with its place in entries_, in identity order: a window's few dozen
  // points are found by halving, without a node per point built again at every change.
  std::vector<std::pair<WindowPointId, std::size_t>> index_;
  std::vector<Entry> next_;  // the entries being made, reused
  // Reused by every change.
  std::vector<double> removeX_, removeY_, addX_, addY_, scratch_;
  std::vector<std::size_t> leaving_;  // the kept entries that leave the window
};

}  // namespace velk
