/*
 * Decides whether a scene configuration can be simulated and words the first problem found. Single
 * settings are compared with a table of limits; the per-tag heights and the pairs of shortest and
 * longest values follow, as they need more than one fixed row. Nothing is corrected or clamped:
 * the caller gets either one line of text or no value.
 */
#include "sim/scene_config.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace velk::sim {
namespace {

bool inRange(double value, double low, double high) {
  // Both limits are themselves allowed; NaN and infinities fail.
  return std::isfinite(value) && value >= low && value <= high;
}

// Every limit is a whole number, and printing it as one keeps "1000000" from reading "1e+06".
std::string rangeText(const char* name, double low, double high) {
  // The casts would cut off a fraction, so a limit such as 0.5 would be printed as 0.
  return std::string(name) + " must be between " + std::to_string(static_cast<long long>(low)) +
         " and " + std::to_string(static_cast<long long>(high));
}

}  // namespace

// The message carries the limits but not the offending value. Integer settings are widened to
// double so that one table serves them all.
std::optional<std::string> checkSceneConfig(const SceneConfig& c) {
  struct Check {
    const char* name;
    double value;
    double low;
    double high;
  };
  // Rooms stay below 200 m so that every distance fits a 16-bit ranging value with room for
  // outliers; walls at least 2 m apart leave the walkers space to turn.
  const Check checks[] = {
      {"anchor count", static_cast<double>(c.anchorCount), 2, 16},
      {"tag count", static_cast<double>(c.tagCount), 0, 32},
      {"room width (mm)", c.roomWidthMm, 2000, 200000},
      {"room depth (mm)", c.roomDepthMm, 2000, 200000},
      {"anchor height (mm)", c.anchorHeightMm, 0, 20000},
      {"anchor height spread (mm)", c.anchorHeightSpreadMm, 0, 20000},
      {"tag height (mm)", c.tagHeight(), 0, 20000},
      {"walking speed (mm/s)", c.walkSpeedMmPerS, 1, 5000},
      {"cycle length (ms)", static_cast<double>(c.cycleMs), 1, 60000},
      {"start cycle id", static_cast<double>(c.startCycleId), 0, 65535},
      {"noise (mm)", c.noiseMm, 0, 10000},
      {"noise growth (mm per m)", c.noisePerMetreMm, 0, 10000},
      {"range limit (mm)", c.rangeLimitMm, 0, 1000000},
      {"NLOS rate", c.nlosRate, 0, 1},
      {"NLOS bias (mm)", c.nlosBiasMm, 0, 50000},
      {"NLOS shortest extra length (mm)", c.nlosMinMm, 0, 50000},
      {"NLOS longest extra length (mm)", c.nlosMaxMm, 0, 50000},
      {"NLOS episodes per second", c.nlosEpisodesPerS, 0, 100},
      {"NLOS episode shortest duration (s)", c.nlosEpisodeMinS, 0, 3600},
      {"NLOS episode longest duration (s)", c.nlosEpisodeMaxS, 0, 3600},
      {"NLOS episode shortest extra length (mm)", c.nlosEpisodeMinMm, 0, 50000},
      {"NLOS episode longest extra length (mm)", c.nlosEpisodeMaxMm, 0, 50000},
      {"drop rate", c.dropRate, 0, 1},
      {"impact rate", c.impactRate, 0, 1},
      {"administration interval (cycles)", static_cast<double>(c.adminEveryCycles), 1, 1000000},
      {"anchors' silent start (cycles)", static_cast<double>(c.anchorsSilentCycles), 0, 1000000000},
  };
  // Table order decides which problem is reported: 40 tags together with a drop rate of 2 yields
  // "tag count must be between 0 and 32".
  for (const Check& check : checks) {
    if (!inRange(check.value, check.low, check.high)) {
      return rangeText(check.name, check.low, check.high);
    }
  }
  // A list shorter than the tag count is fine, since later tags fall back to tagHeight(). The max
  // keeps a negative count from turning into a huge unsigned number in the cast.
  if (c.tagHeightsMm.size() > static_cast<std::size_t>(std::max(c.tagCount, 0)))
    return "more tag heights than tags";
  // The list has no fixed length, so it is checked outside the table; the message does not say
  // which tag is at fault.
  for (double height : c.tagHeightsMm)
    if (!inRange(height, 0, 20000)) return rangeText("tag height (mm)", 0, 20000);
  // Equal values pass and give a fixed extra length. The test applies even while the range is
  // switched off: a shortest of 300 with the longest left at 0 is refused.
  if (c.nlosMaxMm < c.nlosMinMm) return "NLOS longest extra length must not be below the shortest";
  // The episode pairs are compared even at an episode rate of 0, so a later change of rate alone
  // cannot expose a reversed range.
  if (c.nlosEpisodeMaxS < c.nlosEpisodeMinS)
    return "NLOS episode longest duration must not be below the shortest";
  if (c.nlosEpisodeMaxMm < c.nlosEpisodeMinMm)
    return "NLOS episode longest extra length must not be below the shortest";
  return std::nullopt;
}

}  // namespace velk::sim
