#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "core/protocol/protocol_constants.h"
#include "sim/random.h"
#include "sim/scene_config.h"

namespace velk::sim {

// A distance as the radio reports it: round(mm / 4.617), held in 1..65535 because 0 on the wire
// means "no value" to the anchor survey.
std::uint16_t rangingValue(double distanceMm);

// Turns true distances into what the radios report: Gaussian noise on every value, now and then
// a reflected path that reads long, and a signal level that falls with distance.
class RangingModel {
 public:
  RangingModel(const SceneConfig& config, Random noise, Random signal);

  // Draws the same number of random values whatever the knobs say, so that a scene with more
  // noise or more outliers keeps the rest of its draws.
  std::uint16_t measure(double trueDistanceMm);
  // The same for the value of one anchor-tag link at a time of the scene (seconds): a link in a
  // blockage episode reads long by the episode's extra length. Episodes draw from a generator of
  // their own, so scenes without them keep every other draw.
  std::uint16_t measureLink(int anchor, int tag, double timeS, double trueDistanceMm);
  // The same for the link between two anchors (either order names the same link); blocked by
  // episodes only when the scene says so.
  std::uint16_t measureAnchorLink(int a, int b, double timeS, double trueDistanceMm);
  // Two 4-bit signal levels packed into a byte (low and high nibble).
  std::uint8_t signalByte(double distanceMm);

 private:
  int signalLevel(double distanceMm);

  std::uint16_t measureEpisodic(std::pair<int, int> key, double timeS, double trueDistanceMm);

  double noiseMm_;
  double noisePerMetreMm_;
  bool anchorLinkEpisodes_;
  double nlosRate_;
  double nlosBiasMm_;
  double nlosMinMm_;
  double nlosMaxMm_;
  SceneConfig episodes_;
  struct Episode {
    double checkedS = -1.0;  // the time up to which starts were drawn
    double endS = -1.0;      // the running episode's end (none when in the past)
    double extraMm = 0.0;
  };
  std::map<std::pair<int, int>, Episode> links_;
  Random noise_;
  Random episodeDraws_;
  Random signal_;
};

}  // namespace velk::sim
