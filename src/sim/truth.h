#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/event_loop.h"
#include "sim/geometry.h"
#include "sim/imu_model.h"

namespace velk::sim {

// Where one tag truly was at each period of one cycle.
struct TagCycleTruth {
  std::string tagId;
  std::array<Vec2, kPeriodsPerCycle> room{};        // room coordinates, mm
  std::array<Vec2, kPeriodsPerCycle> normalised{};  // the surveyed anchors' frame, mm
};

// An impact entry as sent: in the ranging packet of `anchorId` at `period` of the cycle.
struct ImpactTruth {
  std::string anchorId;
  std::string tagId;
  int period = 0;
  int hco = 0;
  int mby = 0;
};

struct CycleTruth {
  std::int64_t index = 0;  // cycles since the scene started, never wraps
  int cycleId = 0;         // as on the wire, wraps at 65536
  std::array<Micros, kPeriodsPerCycle> periodTimes{};  // since the scene started
  std::vector<TagCycleTruth> tags;                     // in tag order
  std::vector<ImpactTruth> impacts;
};

}  // namespace velk::sim
