#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/cycle_traffic.h"
#include "sim/layout.h"
#include "sim/scene_config.h"
#include "sim/truth.h"
#include "sim/walker.h"

namespace velk::sim {

struct SimulatedCycle {
  CycleTruth truth;
  std::vector<Delivery> deliveries;  // in time order
};

// A simulated installation: fixed anchors and walking tags, on the scene's own clock. Each call
// to simulateNextCycle moves the walkers through one cycle and returns what the receiver sends
// for it, together with where everything truly was. The same configuration, seed included,
// gives the same cycles.
class Scene {
 public:
  // Throws std::invalid_argument with checkSceneConfig's line for a configuration it cannot run.
  explicit Scene(const SceneConfig& config);

  const SceneConfig& config() const { return config_; }
  const std::vector<AnchorPlacement>& anchors() const { return anchors_; }
  const std::vector<TagDevice>& tags() const { return tags_; }
  const NormalisedFrame& frame() const { return frame_; }

  // Period p of the cycle with index i starts at floor((16 i + p) * cycle length / 16).
  Micros periodTime(std::int64_t cycleIndex, int period) const;
  int cycleIdOf(std::int64_t cycleIndex) const;
  std::int64_t nextCycleIndex() const { return nextIndex_; }

  SimulatedCycle simulateNextCycle();

 private:
  SceneConfig config_;
  std::vector<AnchorPlacement> anchors_;
  std::vector<TagDevice> tags_;
  NormalisedFrame frame_;
  std::vector<Walker> walkers_;
  CycleTraffic traffic_;
  std::int64_t nextIndex_ = 0;
};

}  // namespace velk::sim
