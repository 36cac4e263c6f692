/*
 * Builds an installation from a checked configuration and plays it one cycle at a time. Each cycle
 * first gets its index, wire id and period times, then the walkers move through its periods while
 * their positions are recorded, and finally the traffic generator turns that motion into
 * deliveries. Walkers and the cycle index carry over between calls, so cycles come strictly in
 * sequence.
 */
#include "sim/scene.h"

#include <stdexcept>

namespace velk::sim {
namespace {

// Called while config_ is initialised, so a bad configuration throws before any other member is
// built from it.
const SceneConfig& checked(const SceneConfig& config) {
  if (auto problem = checkSceneConfig(config)) throw std::invalid_argument(*problem);
  return config;
}

std::vector<TagDevice> makeTags(const SceneConfig& config) {
  std::vector<TagDevice> tags;
  for (int i = 0; i < config.tagCount; ++i) {
    const IdBytes id = tagIdBytes(i);
    tags.push_back({id, deviceIdText(id), config.tagHeight(i)});
  }
  return tags;
}

std::vector<Walker> makeWalkers(const SceneConfig& config) {
  std::vector<Walker> walkers;
  for (int i = 0; i < config.tagCount; ++i) {
    Random random = Random::forStream(config.seed, streams::kWalkers + static_cast<unsigned>(i));
    // People do not all walk at the same pace.
    const double cruise = config.walkSpeedMmPerS * random.uniform(0.85, 1.15);
    // The walker continues the same stream after the pace draw, so adding a tag leaves the earlier
    // tags' paths unchanged.
    walkers.emplace_back(config.roomWidthMm, config.roomDepthMm, cruise, random);
  }
  return walkers;
}

}  // namespace

// Members are built in the order the class declares them; config_, anchors_ and tags_ must stay
// ahead of the members that read them.
Scene::Scene(const SceneConfig& config)
    : config_(checked(config)),
      anchors_(placeAnchors(config_)),
      tags_(makeTags(config_)),
      frame_(anchors_),
      walkers_(makeWalkers(config_)),
      traffic_(config_, anchors_, tags_) {}

Micros Scene::periodTime(std::int64_t cycleIndex, int period) const {
  const std::int64_t periods = cycleIndex * kPeriodsPerCycle + period;
  // Multiplying before dividing keeps rounding from building up: with a 1 ms cycle, periods 1 and
  // 2 start at 62 and 125 µs, and the next cycle at exactly 1000.
  return Micros(periods * config_.cycleMs * 1000 / kPeriodsPerCycle);
}

int Scene::cycleIdOf(std::int64_t cycleIndex) const {
  // A start id of 65535 gives 65535 for index 0 and 0 for index 1.
  return static_cast<int>((config_.startCycleId + cycleIndex) % 65536);
}

SimulatedCycle Scene::simulateNextCycle() {
  SimulatedCycle cycle;
  CycleTruth& truth = cycle.truth;
  truth.index = nextIndex_++;
  truth.cycleId = cycleIdOf(truth.index);
  for (int p = 0; p < kPeriodsPerCycle; ++p) {
    truth.periodTimes[static_cast<std::size_t>(p)] = periodTime(truth.index, p);
  }

  // Walkers step one period at a time; the state at period p is the state at its start time.
  const double periodSeconds = config_.cycleMs / 1000.0 / kPeriodsPerCycle;
  std::vector<CycleMotion> motion(walkers_.size());
  for (std::size_t t = 0; t < walkers_.size(); ++t) {
    TagCycleTruth tagTruth;
    tagTruth.tagId = tags_[t].idText;
    for (std::size_t p = 0; p < kPeriodsPerCycle; ++p) {
      // Recorded before advancing. The advance after the last period leaves the walker where the
      // next cycle begins.
      motion[t][p] = walkers_[t].state();
      tagTruth.room[p] = motion[t][p].position;
      tagTruth.normalised[p] = frame_.apply(motion[t][p].position);
      walkers_[t].advance(periodSeconds);
    }
    truth.tags.push_back(std::move(tagTruth));
  }

  cycle.deliveries = traffic_.makeCycle(motion, truth);
  return cycle;
}

}  // namespace velk::sim
