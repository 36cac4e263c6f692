#include "core/solver/fixed_simplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/solver/nelder_mead.h"
#include "core/solver/trilateration.h"

namespace velk {
namespace {

// Bit for bit, so that a NaN matches a NaN and -0.0 does not match 0.0.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSameRun(const NelderMeadRun& fixed, const NelderMeadRun& general) {
  ASSERT_EQ(fixed.point.size(), general.point.size());
  for (std::size_t k = 0; k < general.point.size(); ++k)
    EXPECT_TRUE(sameBits(fixed.point[k], general.point[k]))
        << "component " << k << ": " << fixed.point[k] << " vs " << general.point[k];
  EXPECT_EQ(fixed.orderings, general.orderings);
  EXPECT_EQ(fixed.converged, general.converged);
}

// trilaterationRun takes the fixed-size simplex, with the anchors' residuals computed side by side
// up to 16 anchors; it must give what the general one gives with the error objective, on layouts
// and ranges like a live run's, noisy ranges and outliers included, from 3 anchors to beyond 16.
TEST(FixedNelderMead, PositioningSolvesMatchTheGeneralSimplexBitForBit) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(0.0, 20000.0);
  std::normal_distribution<double> noise(0.0, 20.0);
  for (int trial = 0; trial < 360; ++trial) {
    const std::size_t anchors = 3 + static_cast<std::size_t>(trial % 18);
    std::vector<AnchorLocation> locations;
    std::vector<double> ranges;
    const double tx = coordinate(random);
    const double ty = coordinate(random) * 0.6;
    for (std::size_t i = 0; i < anchors; ++i) {
      const AnchorLocation a{coordinate(random), coordinate(random) * 0.6, 700.0};
      locations.push_back(a);
      double range = std::hypot(tx - a[0], ty - a[1]) + noise(random);
      if (trial % 5 == 0 && i == 0) range += 1500.0;  // a reflected path
      ranges.push_back(range);
    }
    const Objective f = [&](const std::vector<double>& x) { return error(x, locations, ranges); };
    const NelderMeadRun general = runNelderMead(f, gpsStartPoint(ranges, locations));
    SCOPED_TRACE("trial " + std::to_string(trial));
    expectSameRun(trilaterationRun(ranges, locations), general);
  }
}

// Degenerate inputs give what the general simplex gives with the error objective: no anchor or
// one, ranges that are not numbers or infinite, a range equal to the sum of all of them (the
// start is not a number), anchors on top of each other.
TEST(FixedNelderMead, DegeneratePositioningInputsMatchTheGeneralSimplex) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<AnchorLocation> locations;
    std::vector<double> ranges;
  };
  const std::vector<AnchorLocation> three{{0, 0, 700}, {5000, 0, 700}, {0, 4000, 700}};
  const Case cases[] = {
      {"no anchor", {}, {}},
      {"one anchor", {{1000, 2000, 700}}, {1500}},
      {"a range that is not a number", three, {1000, nan, 2500}},
      {"an infinite range", three, {1000, inf, 2500}},
      {"one range is all of them", three, {0, 3000, 0}},
      {"anchors on top of each other",
       {{10, 10, 0}, {10, 10, 0}, {10, 10, 0}, {10, 10, 0}},
       {100, 200, 300, 400}},
      {"zero ranges", three, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Objective f = [&](const std::vector<double>& x) {
      return error(x, c.locations, c.ranges);
    };
    const NelderMeadRun general = runNelderMead(f, gpsStartPoint(c.ranges, c.locations));
    expectSameRun(trilaterationRun(c.ranges, c.locations), general);
  }
}

// The edges of the general simplex: values that are not numbers, ties, and a start that is
// already converged.
TEST(FixedNelderMead, TiesAndValuesThatAreNotNumbersMatchTheGeneralSimplex) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double (*f)(double, double, double);
    std::array<double, 3> start;
  };
  const Case cases[] = {
      {"flat", [](double, double, double) { return 1.0; }, {1, 2, 3}},
      {"nan above a plane",
       [](double x, double, double) { return x > 0.02 ? nan : x * x; },
       {0, 0, 0}},
      {"steps",
       [](double x, double y, double z) { return std::floor(x * 10) + std::floor(y * 7) + z; },
       {0.3, -0.2, 5}},
      {"bowl",
       [](double x, double y, double z) {
         return (x - 3) * (x - 3) + 2 * (y + 1) * (y + 1) + z * z;
       },
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Objective general = [&](const std::vector<double>& x) { return c.f(x[0], x[1], x[2]); };
    const auto fixed = [&](const std::array<double, 3>& x) { return c.f(x[0], x[1], x[2]); };
    expectSameRun(runFixedNelderMead<3>(fixed, c.start),
                  runNelderMead(general, std::vector<double>(c.start.begin(), c.start.end())));
  }
}

}  // namespace
}  // namespace velk
