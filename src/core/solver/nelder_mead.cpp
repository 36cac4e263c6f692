#include "core/solver/nelder_mead.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <utility>

namespace velk {
namespace {

// Ascending, every number before every value that is not a number; NaNs tie with each other.
bool valueBefore(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

struct Simplex {
  std::vector<std::vector<double>> vertices;
  std::vector<double> values;

  void order() {
    std::vector<std::size_t> positions(values.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    std::stable_sort(positions.begin(), positions.end(), [this](std::size_t a, std::size_t b) {
      return valueBefore(values[a], values[b]);
    });
    std::vector<std::vector<double>> sortedVertices;
    std::vector<double> sortedValues;
    sortedVertices.reserve(positions.size());
    sortedValues.reserve(positions.size());
    for (std::size_t p : positions) {
      sortedVertices.push_back(std::move(vertices[p]));
      sortedValues.push_back(values[p]);
    }
    vertices = std::move(sortedVertices);
    values = std::move(sortedValues);
  }

  // After order(): the last value is the largest, or NaN when any value is NaN, so the
  // difference is NaN exactly when some value is not a number.
  bool converged() const { return values.back() - values.front() < kNelderMeadTolerance; }
};

// Sum of the m best vertices in position order, then each component divided by m.
std::vector<double> centroidOfBest(const Simplex& simplex, std::size_t m) {
  std::vector<double> c(m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) c[j] += simplex.vertices[i][j];
  }
  for (std::size_t j = 0; j < m; ++j) c[j] /= static_cast<double>(m);
  return c;
}

// c + coefficient * (to - c), component by component.
std::vector<double> along(const std::vector<double>& c, const std::vector<double>& to,
                          double coefficient) {
  std::vector<double> out(c.size());
  for (std::size_t j = 0; j < c.size(); ++j) out[j] = c[j] + coefficient * (to[j] - c[j]);
  return out;
}

// c + reflection * (c - worst): the worst vertex mirrored through the centroid.
std::vector<double> reflect(const std::vector<double>& c, const std::vector<double>& worst) {
  std::vector<double> out(c.size());
  for (std::size_t j = 0; j < c.size(); ++j) {
    out[j] = c[j] + kNelderMeadReflection * (c[j] - worst[j]);
  }
  return out;
}

}  // namespace

NelderMeadRun runNelderMead(const Objective& f, const std::vector<double>& start) {
  const std::size_t m = start.size();
  NelderMeadRun run;
  if (m == 0) {
    // A point without components has nothing to move; it is its own minimum.
    run.point = start;
    run.converged = true;
    return run;
  }

  Simplex simplex;
  simplex.vertices.assign(m + 1, start);
  for (std::size_t k = 1; k <= m; ++k) simplex.vertices[k][k - 1] += kNelderMeadInitialStep;
  simplex.values.reserve(m + 1);
  for (const auto& vertex : simplex.vertices) simplex.values.push_back(f(vertex));

  const std::size_t worst = m;
  const std::size_t secondWorst = m - 1;
  for (int iteration = 0; iteration < kNelderMeadMaxIterations; ++iteration) {
    simplex.order();
    ++run.orderings;
    if (simplex.converged()) {
      run.converged = true;
      break;
    }

    const std::vector<double> c = centroidOfBest(simplex, m);
    std::vector<double> xr = reflect(c, simplex.vertices[worst]);
    const double fr = f(xr);

    if (fr < simplex.values[0]) {
      std::vector<double> xe = along(c, xr, kNelderMeadExpansion);
      const double fe = f(xe);
      if (fe < fr) {
        simplex.vertices[worst] = std::move(xe);
        simplex.values[worst] = fe;
      } else {
        simplex.vertices[worst] = std::move(xr);
        simplex.values[worst] = fr;
      }
      continue;
    }
    if (fr < simplex.values[secondWorst]) {
      simplex.vertices[worst] = std::move(xr);
      simplex.values[worst] = fr;
      continue;
    }
    std::vector<double> xc = along(c, simplex.vertices[worst], kNelderMeadContraction);
    const double fc = f(xc);
    if (fc < simplex.values[worst]) {
      simplex.vertices[worst] = std::move(xc);
      simplex.values[worst] = fc;
      continue;
    }
    const std::vector<double>& best = simplex.vertices[0];
    for (std::size_t k = 1; k <= m; ++k) {
      simplex.vertices[k] = along(best, simplex.vertices[k], kNelderMeadShrink);
      simplex.values[k] = f(simplex.vertices[k]);
    }
  }

  // Replacements only ever touch positions 1..m, so position 0 is still the vertex ranked
  // first by the last ordering, also when the iteration limit ended the loop.
  run.point = simplex.vertices[0];
  return run;
}

std::vector<double> minimizeNelderMead(const Objective& f, const std::vector<double>& start) {
  return runNelderMead(f, start).point;
}

}  // namespace velk
