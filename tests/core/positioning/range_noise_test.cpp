/*
 * Checks that RangeNoise recovers each anchor's ranging deviation from fit residuals. feed()
 * stands in for the solver, scaling repeatable normal draws to the size a fit would leave and
 * adding them slot by slot. The tests compare the estimates with the deviations put in, then add
 * hand-made slots for an outlier and a three-anchor fit.
 */
#include "core/positioning/range_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace velk {
namespace {

// A deterministic standard normal draw (Box-Muller over a 64-bit linear congruence).
class Normal {
 public:
  double next() {
    const double u = uniform();
    const double v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  double uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The half keeps the draw above zero, so the logarithm in next() stays finite.
    return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
  }
  std::uint64_t state_ = 12345;
};

// Slots of six anchors whose residuals are what a fit leaves of ranges with `sigmas` of noise.
void feed(RangeNoise& noise, const std::vector<double>& sigmas, int slots) {
  const std::vector<std::string> ids = {"A1", "A2", "A3", "A4", "A5", "A6"};
  Normal normal;
  for (int s = 0; s < slots; ++s) {
    RobustFix fix;
    fix.anchorsUsed = 6;
    fix.used.assign(6, true);
    // Six leverages of 1/3 sum to 2, the two coordinates fitted. Each residual then keeps 1 - 1/3
    // of its range's variance, so 20 mm of noise leaves about 16.3 mm.
    fix.leverages.assign(6, 1.0 / 3.0);
    for (double sigma : sigmas)
      fix.residuals.push_back(sigma * std::sqrt(2.0 / 3.0) * normal.next());
    noise.addSlot(ids, fix);
  }
}

TEST(RangeNoise, MeasuresEachAnchorsNoiseFromTheResidualsTheFitsLeave) {
  RangeNoise noise;
  EXPECT_EQ(noise.sigmaOf("A1"), 20.0) << "nominal before any slot";
  feed(noise, {20.0, 20.0, 50.0, 50.0, 20.0, 80.0}, 3000);
  EXPECT_NEAR(noise.sigmaOf("A1"), 20.0, 3.0);
  EXPECT_NEAR(noise.sigmaOf("A3"), 50.0, 6.0);
  EXPECT_NEAR(noise.sigmaOf("A6"), 80.0, 10.0);
  // The band, 19 to 51, admits both the median (35) and the mean (40) of the six deviations.
  EXPECT_NEAR(noise.typicalMm(), 35.0, 16.0);
}

TEST(RangeNoise, AReflectionThatPassedTheGatesWeighsNoMoreThanThreeDeviations) {
  RangeNoise noise;
  feed(noise, {20.0, 20.0, 20.0, 20.0, 20.0, 20.0}, 1000);
  RobustFix reflected;
  reflected.anchorsUsed = 6;
  reflected.used.assign(6, true);
  reflected.leverages.assign(6, 1.0 / 3.0);
  // With leverage 1/3 this scales to about 116 mm, nearly six deviations of a 20 mm link.
  reflected.residuals = {95.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const double before = noise.sigmaOf("A1");
  for (int k = 0; k < 20; ++k) noise.addSlot({"A1", "A2", "A3", "A4", "A5", "A6"}, reflected);
  EXPECT_LT(noise.sigmaOf("A1"), before * 1.3);
  // A fit from three anchors leaves no residual to learn from.
  RobustFix three;
  three.anchorsUsed = 3;
  three.used.assign(3, true);
  three.leverages.assign(3, 2.0 / 3.0);
  three.residuals = {500.0, 500.0, 500.0};
  RangeNoise fresh;
  fresh.addSlot({"A1", "A2", "A3"}, three);
  EXPECT_EQ(fresh.sigmaOf("A1"), 20.0);
}

}  // namespace
}  // namespace velk
