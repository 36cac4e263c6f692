#include "sim/ranging_model.h"

#include <algorithm>
#include <cmath>

namespace velk::sim {

std::uint16_t rangingValue(double distanceMm) {
  const double units = std::round(distanceMm / kMmPerRangingUnit);
  return static_cast<std::uint16_t>(std::clamp(units, 1.0, 65535.0));
}

RangingModel::RangingModel(const SceneConfig& config, Random noise, Random signal)
    : noiseMm_(config.noiseMm),
      nlosRate_(config.nlosRate),
      nlosBiasMm_(config.nlosBiasMm),
      noise_(noise),
      signal_(signal) {}

std::uint16_t RangingModel::measure(double trueDistanceMm) {
  const double gaussian = noise_.normal();
  const bool reflected = noise_.chance(nlosRate_);
  // A reflected path is always longer; how much longer varies around the configured bias.
  const double extra = nlosBiasMm_ * noise_.uniform(0.5, 1.5);
  return rangingValue(trueDistanceMm + noiseMm_ * gaussian + (reflected ? extra : 0.0));
}

int RangingModel::signalLevel(double distanceMm) {
  const double level = 15.0 - 0.6 * distanceMm / 1000.0 + 0.7 * signal_.normal();
  return static_cast<int>(std::clamp(std::round(level), 0.0, 15.0));
}

std::uint8_t RangingModel::signalByte(double distanceMm) {
  const int low = signalLevel(distanceMm);
  const int high = signalLevel(distanceMm);
  return static_cast<std::uint8_t>(low | (high << 4));
}

}  // namespace velk::sim
