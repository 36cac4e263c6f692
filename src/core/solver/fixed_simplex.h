#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "core/solver/nelder_mead.h"

namespace velk {

// runNelderMead for a point of a fixed number of components, with the objective called directly
// and every vertex on the stack. The positioning solves dominate a live run's work, and the
// general version spends most of its time allocating its vectors. Every floating-point operation
// is the general version's, in the same order, so both give bit-identical points (a test keeps
// them so).
template <std::size_t M, class Objective>
NelderMeadRun runFixedNelderMead(Objective&& f, const std::array<double, M>& start) {
  static_assert(M > 0);
  using Point = std::array<double, M>;
  std::array<Point, M + 1> vertices;
  std::array<double, M + 1> values;
  vertices.fill(start);
  for (std::size_t k = 1; k <= M; ++k) vertices[k][k - 1] += kNelderMeadInitialStep;
  for (std::size_t k = 0; k <= M; ++k) values[k] = f(vertices[k]);

  // Ascending, every number before every value that is not a number, stable: an insertion sort.
  const auto before = [](double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  };
  const auto along = [](const Point& c, const Point& to, double coefficient) {
    Point out;
    for (std::size_t j = 0; j < M; ++j) out[j] = c[j] + coefficient * (to[j] - c[j]);
    return out;
  };

  NelderMeadRun run;
  constexpr std::size_t worst = M;
  constexpr std::size_t secondWorst = M - 1;
  for (int iteration = 0; iteration < kNelderMeadMaxIterations; ++iteration) {
    for (std::size_t i = 1; i <= M; ++i) {
      for (std::size_t k = i; k > 0 && before(values[k], values[k - 1]); --k) {
        std::swap(values[k], values[k - 1]);
        std::swap(vertices[k], vertices[k - 1]);
      }
    }
    ++run.orderings;
    if (values[M] - values[0] < kNelderMeadTolerance) {
      run.converged = true;
      break;
    }

    Point c{};
    for (std::size_t i = 0; i < M; ++i) {
      for (std::size_t j = 0; j < M; ++j) c[j] += vertices[i][j];
    }
    for (std::size_t j = 0; j < M; ++j) c[j] /= static_cast<double>(M);
    Point xr;
    for (std::size_t j = 0; j < M; ++j)
      xr[j] = c[j] + kNelderMeadReflection * (c[j] - vertices[worst][j]);
    const double fr = f(xr);

    if (fr < values[0]) {
      const Point xe = along(c, xr, kNelderMeadExpansion);
      const double fe = f(xe);
      if (fe < fr) {
        vertices[worst] = xe;
        values[worst] = fe;
      } else {
        vertices[worst] = xr;
        values[worst] = fr;
      }
      continue;
    }
    if (fr < values[secondWorst]) {
      vertices[worst] = xr;
      values[worst] = fr;
      continue;
    }
    const Point xc = along(c, vertices[worst], kNelderMeadContraction);
    const double fc = f(xc);
    if (fc < values[worst]) {
      vertices[worst] = xc;
      values[worst] = fc;
      continue;
    }
    for (std::size_t k = 1; k <= M; ++k) {
      vertices[k] = along(vertices[0], vertices[k], kNelderMeadShrink);
      values[k] = f(vertices[k]);
    }
  }
  run.point.assign(vertices[0].begin(), vertices[0].end());
  return run;
}

}  // namespace velk
