/*
 * Turns true distances into the 16-bit values and packed signal levels a radio would report. Link
 * measurements go through measureEpisodic, which lengthens the distance while that link is
 * blocked, and end in measure, which adds noise and the occasional reflection. Noise, episodes and
 * signal draw from three generator objects, and links_ remembers each link's episode between
 * calls, so one link has to be measured in time order.
 */
#include "sim/ranging_model.h"

#include <algorithm>
#include <cmath>

namespace velk::sim {

std::uint16_t rangingValue(double distanceMm) {
  // 4617 mm gives 1000 units; 0 mm rounds to 0 and is lifted to 1.
  const double units = std::round(distanceMm / kMmPerRangingUnit);
  return static_cast<std::uint16_t>(std::clamp(units, 1.0, 65535.0));
}

RangingModel::RangingModel(const SceneConfig& config, Random noise, Random signal)
    : noiseMm_(config.noiseMm),
      noisePerMetreMm_(config.noisePerMetreMm),
      anchorLinkEpisodes_(config.anchorLinkEpisodes),
      nlosRate_(config.nlosRate),
      nlosBiasMm_(config.nlosBiasMm),
      nlosMinMm_(config.nlosMinMm),
      nlosMaxMm_(config.nlosMaxMm),
      episodes_(config),
      noise_(noise),
      episodeDraws_(Random::forStream(config.seed, streams::kNlosEpisodes)),
      signal_(signal) {}

std::uint16_t RangingModel::measure(double trueDistanceMm) {
  const double gaussian = noise_.normal();
  const bool reflected = noise_.chance(nlosRate_);
  // A reflected path is always longer; how much longer varies around the configured bias.
  const double spread = noise_.uniform(0.5, 1.5);
  // spread - 0.5 runs from 0 to 1, so limits of 300 and 1500 with a spread of 0.75 give 600 mm. A
  // maximum above 0 is enough to select this branch, even with a minimum of 0.
  const double extra = nlosMaxMm_ > 0.0 ? nlosMinMm_ + (nlosMaxMm_ - nlosMinMm_) * (spread - 0.5)
                                        : nlosBiasMm_ * spread;
  const double sigma = noiseMm_ + noisePerMetreMm_ * trueDistanceMm / 1000.0;
  return rangingValue(trueDistanceMm + sigma * gaussian + (reflected ? extra : 0.0));
}

std::uint16_t RangingModel::measureLink(int anchor, int tag, double timeS, double trueDistanceMm) {
  return measureEpisodic({anchor, tag}, timeS, trueDistanceMm);
}

// Anchors 3 and 1 give the key {-2, 3} in either order.
std::uint16_t RangingModel::measureAnchorLink(int a, int b, double timeS, double trueDistanceMm) {
  if (!anchorLinkEpisodes_) return measure(trueDistanceMm);
  // Anchor links sit beside the tag links in one map: negative first members name them.
  return measureEpisodic({-1 - std::min(a, b), std::max(a, b)}, timeS, trueDistanceMm);
}

std::uint16_t RangingModel::measureEpisodic(std::pair<int, int> key, double timeS,
                                            double trueDistanceMm) {
  if (episodes_.nlosEpisodesPerS <= 0.0) return measure(trueDistanceMm);
  Episode& link = links_[key];
  // A new link starts its clock here, so its first measurement has dt 0 and cannot start an
  // episode.
  if (link.checkedS < 0.0) link.checkedS = timeS;
  // Starts are drawn in steps of the time gone by since the link was last measured: an episode
  // starts within a step of dt with chance rate * dt.
  const double dt = timeS - link.checkedS;
  // Duration and length are drawn even when nothing starts, so each step of time uses up the same
  // draws. A repeated call at the same time draws nothing here.
  if (dt > 0.0) {
    const bool starts = episodeDraws_.chance(std::min(1.0, episodes_.nlosEpisodesPerS * dt));
    const double duration =
        episodeDraws_.uniform(episodes_.nlosEpisodeMinS, episodes_.nlosEpisodeMaxS);
    const double extra =
        episodeDraws_.uniform(episodes_.nlosEpisodeMinMm, episodes_.nlosEpisodeMaxMm);
    // A start that falls inside a running episode is discarded, neither extending nor replacing
    // it.
    if (starts && timeS >= link.endS) {
      link.endS = timeS + duration;
      link.extraMm = extra;
    }
    link.checkedS = timeS;
  }
  const double blocked = timeS < link.endS ? link.extraMm : 0.0;
  return measure(trueDistanceMm + blocked);
}

int RangingModel::signalLevel(double distanceMm) {
  const double level = 15.0 - 0.6 * distanceMm / 1000.0 + 0.7 * signal_.normal();
  return static_cast<int>(std::clamp(std::round(level), 0.0, 15.0));
}

std::uint8_t RangingModel::signalByte(double distanceMm) {
  // Two statements fix which draw lands in the low nibble; the operands of a single | could be
  // evaluated in either order.
  const int low = signalLevel(distanceMm);
  const int high = signalLevel(distanceMm);
  return static_cast<std::uint8_t>(low | (high << 4));
}

}  // namespace velk::sim
