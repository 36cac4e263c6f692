#pragma once

#include <array>
#include <cstdint>

namespace velk::sim {

// One step of splitmix64: turns any seed, even 0, into well-mixed state words.
std::uint64_t splitmix64(std::uint64_t& state);

// xoshiro256** with a Box-Muller normal. The standard library's distributions differ between
// implementations, so a scene drawn with them would differ between builds; these do not.
// The independent draws of a scene; walkers take kWalkers + their tag index.
namespace streams {
inline constexpr std::uint64_t kHeights = 1;
inline constexpr std::uint64_t kNoise = 2;
inline constexpr std::uint64_t kSignal = 3;
inline constexpr std::uint64_t kImu = 4;
inline constexpr std::uint64_t kTraffic = 5;
inline constexpr std::uint64_t kNlosEpisodes = 6;
inline constexpr std::uint64_t kFrameVariations = 7;
inline constexpr std::uint64_t kWalkers = 0x100;
}  // namespace streams

class Random {
 public:
  explicit Random(std::uint64_t seed);
  // An independent generator for one concern of a scene (paths, noise, traffic), so that changing
  // one knob does not reshuffle the draws of the others.
  static Random forStream(std::uint64_t seed, std::uint64_t stream);

  std::uint64_t nextU64();
  double uniform();  // [0, 1), 53 bits
  double uniform(double low, double high);
  int below(int n);       // [0, n), n > 0
  bool chance(double p);  // always draws exactly once
  double normal();        // standard normal

 private:
  std::array<std::uint64_t, 4> state_{};
  bool hasSpare_ = false;
  double spare_ = 0.0;
};

}  // namespace velk::sim
