/*
 * Fits a parabola by giving each sample one row of a design matrix and solving for the three
 * coefficients together.
 */
#include "core/smoothing/quadratic_fit.h"

#include <Eigen/Dense>

namespace velk {

std::optional<Quadratic> fitQuadratic(const std::vector<double>& t, const std::vector<double>& v) {
  if (t.size() != v.size() || t.size() < 3) return std::nullopt;
  const auto rows = static_cast<Eigen::Index>(t.size());
  Eigen::MatrixXd design(rows, 3);
  Eigen::VectorXd values(rows);
  for (Eigen::Index i = 0; i < rows; ++i) {
    const double ti = t[static_cast<std::size_t>(i)];
    design(i, 0) = 1.0;
    design(i, 1) = ti;
    design(i, 2) = ti * ti;
    values(i) = v[static_cast<std::size_t>(i)];
  }
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design);
  // Enough samples can still share too few times: 0, 0 and 80 make the columns dependent, and no
  // single parabola fits best.
  if (qr.rank() < 3) return std::nullopt;
  const Eigen::Vector3d c = qr.solve(values);
  return Quadratic{c(0), c(1), c(2)};
}

}  // namespace velk
