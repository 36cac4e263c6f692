#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace velk {

// A raw position on the window's time axis.
struct RawPoint {
  double t = 0.0;
  double xu = 0.0;
  double yu = 0.0;
};

// Points at least this far apart in time are slope partners; nearer ones say too little about
// the tag's speed to be trusted.
inline constexpr double kSlopePartnerMinTime = 80.0;
// A point whose mean slope lies further than this from the average is left out of that axis' fit.
inline constexpr double kSlopeScreenLimit = 2.0;

// The robust mean slope of one point against its partners, per axis.
struct MeanSlope {
  double mx = 0.0;
  double my = 0.0;
};

// The mean of the middle of the sorted values: from index round(n * 0.25) up to, not including,
// round(n * 0.75), halves rounded away from zero. One value gives itself, two the larger, four
// the middle two. Empty input gives NaN.
double middleSliceMean(std::vector<double> values);
// The same, reordering `values` instead of copying them.
double middleSliceMeanInPlace(std::vector<double>& values);

// For each point, the middle-slice means of its slopes (partner minus point, divided by 1000 and
// by the magnitude of the time difference) against every partner; nullopt for a point without
// partners.
std::vector<std::optional<MeanSlope>> meanSlopes(const std::vector<RawPoint>& points);

// Indexes of the points selected for each axis' fit, ascending: those whose mean slope lies
// within the limit of the axis' average over all points that have one.
struct SlopeSelection {
  std::vector<std::size_t> forX;
  std::vector<std::size_t> forY;
};
SlopeSelection screenSlopes(const std::vector<std::optional<MeanSlope>>& slopes);

}  // namespace velk
