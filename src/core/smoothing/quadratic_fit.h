#pragma once

#include <optional>
#include <vector>

namespace velk {

// v(t) = c0 + c1 t + c2 t^2.
struct Quadratic {
  double c0 = 0.0;
  double c1 = 0.0;
  double c2 = 0.0;
  double operator()(double t) const { return c0 + t * (c1 + t * c2); }
};

// The least-squares quadratic through the points (t[i], v[i]), solved by a Householder QR
// factorisation (with column pivoting) of the design matrix [1, t, t^2]; normal equations would
// square its condition number. nullopt when the lists differ in length or the times do not
// determine a quadratic (fewer than three distinct times).
std::optional<Quadratic> fitQuadratic(const std::vector<double>& t, const std::vector<double>& v);

}  // namespace velk
