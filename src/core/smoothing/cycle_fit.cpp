/*
 * Turns a window of raw positions into the smoothed positions of one cycle. Rows become points on
 * a time axis, their slopes are screened separately for x and y, and each axis gets a quadratic
 * through its own selected points. That trend is then sampled period by period and, when a
 * previous end position exists, its start is bent to join it. The work is split so that a trend
 * can be reused for several start times.
 */
#include "core/smoothing/cycle_fit.h"

#include <cstddef>

#include "core/smoothing/quadratic_fit.h"
#include "core/smoothing/slope_screen.h"

namespace velk {
namespace {

// The time base comes from the first row even when that row is skipped below, so it matches the
// axis of the caller's startTime.
std::vector<RawPoint> rawPoints(const std::vector<MeasurementRow>& rows) {
  std::vector<RawPoint> points;
  if (rows.empty()) return points;
  const std::int64_t base = rows.front().cycleId;
  points.reserve(rows.size());
  for (const auto& row : rows) {
    if (!row.xu || !row.yu || !row.periodId) continue;
    points.push_back(RawPoint{periodTime(row, base), static_cast<double>(*row.xu),
                              static_cast<double>(*row.yu)});
  }
  return points;
}

// `selected` holds indices into `points`; x and y may keep different ones, so the member pointer
// picks the coordinate to fit.
std::optional<Quadratic> fitAxis(const std::vector<RawPoint>& points,
                                 const std::vector<std::size_t>& selected, double RawPoint::*axis) {
  std::vector<double> t;
  std::vector<double> v;
  t.reserve(selected.size());
  v.reserve(selected.size());
  for (std::size_t i : selected) {
    t.push_back(points[i].t);
    v.push_back(points[i].*axis);
  }
  return fitQuadratic(t, v);
}

}  // namespace

// values[3] is the anchor and is not changed. From previous 0 to values[3] = 8 the first three
// become 2, 4 and 6.
void rampFromPrevious(std::array<double, kPeriodsPerCycle>& values, double previous) {
  for (int k = 0; k < 3; ++k) values[k] = previous + (k + 1) * (values[3] - previous) / 4;
}

std::optional<SmoothedCycle> fitCycle(const std::vector<MeasurementRow>& rows, double startTime,
                                      const std::vector<double>& prev_xy) {
  std::optional<std::array<double, 2>> previous;
  // Any size other than two means there is no previous cycle, and the fit is left without a ramp.
  if (prev_xy.size() == 2) previous = std::array<double, 2>{prev_xy[0], prev_xy[1]};
  return fitPoints(rawPoints(rows), startTime, previous);
}

std::optional<WindowTrend> fitTrend(const std::vector<RawPoint>& points) {
  if (points.size() <= 2) return std::nullopt;
  return fitTrend(points, meanSlopes(points));
}

std::optional<WindowTrend> fitTrend(const std::vector<RawPoint>& points,
                                    const std::vector<std::optional<MeanSlope>>& slopes) {
  if (points.size() <= 2) return std::nullopt;

  const SlopeSelection selection = screenSlopes(slopes);
  // A quadratic has three coefficients, so fewer than three points on either axis cannot determine
  // it; one failing axis drops the whole result.
  if (selection.forX.size() < 3 || selection.forY.size() < 3) return std::nullopt;

  const std::optional<Quadratic> X = fitAxis(points, selection.forX, &RawPoint::xu);
  const std::optional<Quadratic> Y = fitAxis(points, selection.forY, &RawPoint::yu);
  // Rows of one tag have distinct times, so this only fails on input that breaks that promise.
  if (!X || !Y) return std::nullopt;
  return WindowTrend{*X, *Y};
}

SmoothedCycle cycleOnTrend(const WindowTrend& trend, double startTime,
                           const std::optional<std::array<double, 2>>& previous) {
  SmoothedCycle cycle;
  for (int k = 0; k < kPeriodsPerCycle; ++k) {
    const double t = startTime + static_cast<double>(kPeriodTimeUnits * k);
    cycle.xs[k] = trend.x(t);
    cycle.ys[k] = trend.y(t);
  }
  // Runs after the sampling because the ramp reads the fitted value at index 3 and overwrites the
  // three before it.
  if (previous) {
    rampFromPrevious(cycle.xs, (*previous)[0]);
    rampFromPrevious(cycle.ys, (*previous)[1]);
  }
  return cycle;
}

std::optional<SmoothedCycle> fitPoints(const std::vector<RawPoint>& points, double startTime,
                                       const std::optional<std::array<double, 2>>& previous) {
  const std::optional<WindowTrend> trend = fitTrend(points);
  if (!trend) return std::nullopt;
  return cycleOnTrend(*trend, startTime, previous);
}
}  // namespace velk
