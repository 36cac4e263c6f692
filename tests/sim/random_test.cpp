/*
 * Pins the simulator's random source in two ways: the exact numbers for a given seed, so that
 * simulated runs stay repeatable, and the statistics of the derived draws. The statistical test
 * also uses a fixed seed, so it gives the same result on every run.
 */
#include "sim/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velk::sim {
namespace {

// The generator is taken by value, so drawing here does not advance the caller's copy.
std::vector<std::uint64_t> firstValues(Random random, int n) {
  std::vector<std::uint64_t> values;
  for (int i = 0; i < n; ++i) values.push_back(random.nextU64());
  return values;
}

TEST(Random, ReproducesTheReferenceSequenceOfItsAlgorithm) {
  // xoshiro256** seeded from splitmix64(0): a change of algorithm would silently change every
  // simulated capture, so the sequence itself is pinned.
  std::uint64_t state = 0;
  // The state is passed by reference and moved on by each call, which is why the same expression
  // gives a different value next.
  EXPECT_EQ(splitmix64(state), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(splitmix64(state), 0x6E789E6AA1B965F4ULL);
  EXPECT_EQ(firstValues(Random(0), 3),
            (std::vector<std::uint64_t>{0x99EC5F36CB75F2B4ULL, 0xBF6E1F784956452AULL,
                                        0x1A5F849D4933E6E0ULL}));
}

TEST(Random, StreamsOfOneSeedAreIndependentAndRepeatable) {
  EXPECT_EQ(firstValues(Random::forStream(7, 1), 4), firstValues(Random::forStream(7, 1), 4));
  EXPECT_NE(firstValues(Random::forStream(7, 1), 4), firstValues(Random::forStream(7, 2), 4));
  // The seed has to matter as well as the stream number: stream 1 of seeds 7 and 8 must differ.
  EXPECT_NE(firstValues(Random::forStream(7, 1), 4), firstValues(Random::forStream(8, 1), 4));
}

TEST(Random, UniformAndNormalHaveTheirShape) {
  Random random(42);
  constexpr int kCount = 200000;
  double sum = 0.0;
  double sumSquares = 0.0;
  double uniformSum = 0.0;
  int below = 0;
  for (int i = 0; i < kCount; ++i) {
    const double u = random.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    uniformSum += u;
    const int k = random.below(10);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 10);
    below += k;
    const double n = random.normal();
    sum += n;
    sumSquares += n * n;
  }
  EXPECT_NEAR(uniformSum / kCount, 0.5, 0.01);
  // The values 0 to 9 average 4.5. Over 200000 draws the mean strays by about 0.006, so 0.05
  // leaves ample room.
  EXPECT_NEAR(static_cast<double>(below) / kCount, 4.5, 0.05);
  const double mean = sum / kCount;
  EXPECT_NEAR(mean, 0.0, 0.01);
  // The spread is computed as the mean of the squares less the square of the mean, which needs no
  // second pass over the draws.
  EXPECT_NEAR(std::sqrt(sumSquares / kCount - mean * mean), 1.0, 0.01);
}

}  // namespace
}  // namespace velk::sim
