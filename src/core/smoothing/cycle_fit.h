#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core/model/measurement_row.h"
#include "core/model/period_time.h"
#include "core/smoothing/quadratic_fit.h"
#include "core/smoothing/slope_screen.h"

namespace velk {

// The 16 smoothed positions of one cycle, period by period.
struct SmoothedCycle {
  std::array<double, kPeriodsPerCycle> xs{};
  std::array<double, kPeriodsPerCycle> ys{};
};

// Joins the start of a cycle onto the previous cycle's last value: values[0..2] become a straight
// ramp from `previous` to values[3]: previous + (k + 1) * (values[3] - previous) / 4.
void rampFromPrevious(std::array<double, kPeriodsPerCycle>& values, double previous);

// The fit of one tag's window: slopes and screening of the raw positions, a least-squares
// quadratic per axis through the selected ones, evaluated at startTime + 5k for k = 0..15, and,
// when prev_xy holds the previous cycle's last x and y, the ramp onto them.
//
// `rows` are the tag's rows with a raw position, in window order (ascending cycle, then period).
// Times count from the cycle of the first row, the same axis the caller used for `startTime`.
// Rows without xu, yu or period take no part. nullopt (nothing to write, state unchanged) when
// there are 2 rows or fewer, or fewer than 3 are selected for either axis.
std::optional<SmoothedCycle> fitCycle(const std::vector<MeasurementRow>& rows, double startTime,
                                      const std::vector<double>& prev_xy);

// The two halves of that fit. The quadratics through the screened points depend on the window's
// points alone, so a window fitted for several targets (or start times, or joins) needs them once.
struct WindowTrend {
  Quadratic x;
  Quadratic y;
};
// nullopt when fitCycle gives nullopt for these points.
std::optional<WindowTrend> fitTrend(const std::vector<RawPoint>& points);
// The same with the points' mean slopes already known (meanSlopes(points), or what SlopeLists
// gives for them).
std::optional<WindowTrend> fitTrend(const std::vector<RawPoint>& points,
                                    const std::vector<std::optional<MeanSlope>>& slopes);
// The 16 values at startTime + 5k, joined onto `previous` when given.
SmoothedCycle cycleOnTrend(const WindowTrend& trend, double startTime,
                           const std::optional<std::array<double, 2>>& previous);

// The same fit from the window's raw points already on its time axis (rows without xu, yu or
// period left out); `previous` is the previous cycle's last x and y, when there is one.
std::optional<SmoothedCycle> fitPoints(const std::vector<RawPoint>& points, double startTime,
                                       const std::optional<std::array<double, 2>>& previous);

}  // namespace velk
