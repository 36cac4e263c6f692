/*
 * Supplies a scene's repeatable random draws. A 64-bit seed is spread over four state words,
 * nextU64 steps them, and the other draws are built on uniform(), so an extra draw shifts whatever
 * follows in the same generator.
 */
#include "sim/random.h"

#include <cmath>
#include <numbers>

namespace velk::sim {
namespace {

std::uint64_t rotl(std::uint64_t x, int k) {
  // k must be 1 to 63, since shifting by 64 is undefined.
  return (x << k) | (x >> (64 - k));
}

}  // namespace

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

Random::Random(std::uint64_t seed) {
  // splitmix64 advances the local seed, so each word comes from a new step.
  for (auto& word : state_) word = splitmix64(seed);
}

Random Random::forStream(std::uint64_t seed, std::uint64_t stream) {
  std::uint64_t mixed = seed;
  const std::uint64_t a = splitmix64(mixed);
  std::uint64_t streamState = stream;
  return Random(a ^ splitmix64(streamState));
}

std::uint64_t Random::nextU64() {
  const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

double Random::uniform() {
  // The 53 bits kept fit a double exactly, so the largest result is 1 - 2^-53.
  return static_cast<double>(nextU64() >> 11) * 0x1.0p-53;
}

double Random::uniform(double low, double high) {
  return low + (high - low) * uniform();
}

int Random::below(int n) {
  return static_cast<int>(uniform() * n);
}

bool Random::chance(double p) {
  return uniform() < p;
}

double Random::normal() {
  // Draws come in pairs: one call uses two uniforms, the next returns the stored partner and uses
  // none.
  if (hasSpare_) {
    hasSpare_ = false;
    return spare_;
  }
  const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
  const double u2 = uniform();
  const double radius = std::sqrt(-2.0 * std::log(u1));
  const double angle = 2.0 * std::numbers::pi * u2;
  spare_ = radius * std::sin(angle);
  hasSpare_ = true;
  return radius * std::cos(angle);
}

}  // namespace velk::sim
