#pragma once

#include <functional>
#include <vector>

namespace velk {

// Fixed settings of the downhill simplex. Positions are compared with independently written
// solvers, so these values and the order of every floating-point operation are part of the
// contract.
inline constexpr double kNelderMeadInitialStep = 0.05;
inline constexpr double kNelderMeadReflection = 1.0;
inline constexpr double kNelderMeadExpansion = 2.0;
inline constexpr double kNelderMeadContraction = 0.5;
inline constexpr double kNelderMeadShrink = 0.5;
inline constexpr double kNelderMeadTolerance = 1e-5;
inline constexpr int kNelderMeadMaxIterations = 450;

using Objective = std::function<double(const std::vector<double>&)>;

// The full story of one minimisation, for callers (and tests) that want to know how it ended.
struct NelderMeadRun {
  std::vector<double> point;  // the vertex ranked first by the last ordering
  int orderings = 0;          // iterations started, each beginning with one ordering
  bool converged = false;     // stopped on the spread test rather than the iteration limit
};

// Downhill simplex from `start`. Orders the simplex at the start of every iteration (stable, a
// value that is not a number after every number), stops when the spread of the values is below
// the tolerance or after the iteration limit, and returns the vertex first after the last
// ordering. Comparisons with a value that is not a number are false.
NelderMeadRun runNelderMead(const Objective& f, const std::vector<double>& start);

// The best point found by runNelderMead.
std::vector<double> minimizeNelderMead(const Objective& f, const std::vector<double>& start);

}  // namespace velk
