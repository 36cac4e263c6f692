/*
 * Finds the points whose speed agrees with the rest of the window, separately for x and y.
 * meanSlopes reduces each point's slopes to a middle-slice mean, and screenSlopes compares those
 * means with their average. Results stay aligned with the input points, so the selected indexes
 * refer to the same list. SlopeLists repeats this arithmetic and must match it bit for bit, so the
 * order of operations has to change in both places or in neither.
 */
#include "core/smoothing/slope_screen.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk {
namespace {

double meanOf(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

}  // namespace

double middleSliceMean(std::vector<double> values) {
  return middleSliceMeanInPlace(values);
}

double middleSliceMeanInPlace(std::vector<double>& values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  const double n = static_cast<double>(values.size());
  const auto from = static_cast<std::size_t>(std::round(n * 0.25));
  // For six values 1.5 and 4.5 round to 2 and 5, so ranks 2, 3 and 4 are averaged; with at least
  // one value the slice is never empty.
  const auto to = static_cast<std::size_t>(std::round(n * 0.75));
  // Only the middle needs its order: the values below rank `from` are set apart, then the
  // smallest of the rest are sorted into place. The sum then runs over exactly the values a full
  // sort puts there, in the same ascending order.
  const auto first = values.begin() + static_cast<std::ptrdiff_t>(from);
  std::nth_element(values.begin(), first, values.end());
  std::partial_sort(first, values.begin() + static_cast<std::ptrdiff_t>(to), values.end());
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += values[i];
  return sum / static_cast<double>(to - from);
}

std::vector<std::optional<MeanSlope>> meanSlopes(const std::vector<RawPoint>& points) {
  std::vector<std::optional<MeanSlope>> out(points.size());
  std::vector<double> vx;
  std::vector<double> vy;
  for (std::size_t i = 0; i < points.size(); ++i) {
    vx.clear();
    vy.clear();
    for (std::size_t j = 0; j < points.size(); ++j) {
      const double dt = std::fabs(points[j].t - points[i].t);
      // Also drops the point itself, whose time difference is 0, and so keeps the divisions below
      // away from zero.
      if (!(dt >= kSlopePartnerMinTime)) continue;
      vx.push_back((points[j].xu - points[i].xu) / 1000.0 / dt);
      vy.push_back((points[j].yu - points[i].yu) / 1000.0 / dt);
    }
    if (vx.empty()) continue;
    out[i] = MeanSlope{middleSliceMeanInPlace(vx), middleSliceMeanInPlace(vy)};
  }
  return out;
}

SlopeSelection screenSlopes(const std::vector<std::optional<MeanSlope>>& slopes) {
  std::vector<double> mxs;
  std::vector<double> mys;
  for (const auto& s : slopes) {
    if (!s) continue;
    mxs.push_back(s->mx);
    mys.push_back(s->my);
  }
  SlopeSelection selection;
  // meanOf divides by the count, so it must not see an empty list.
  if (mxs.empty()) return selection;
  const double Mx = meanOf(mxs);
  const double My = meanOf(mys);
  for (std::size_t i = 0; i < slopes.size(); ++i) {
    if (!slopes[i]) continue;
    // The average includes the outliers: mean slopes 0, 0, 0 and 8 average 2, so the zeros are
    // just kept and the 8 is left out.
    if (std::fabs(Mx - slopes[i]->mx) <= kSlopeScreenLimit) selection.forX.push_back(i);
    if (std::fabs(My - slopes[i]->my) <= kSlopeScreenLimit) selection.forY.push_back(i);
  }
  return selection;
}

}  // namespace velk
