#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/stored_raw_position.h"

namespace velk {

// A tag's track as the smoother last left it: what the map and the status read.
struct TrackSnapshot {
  std::string tagId;
  std::int64_t lastRawCycle = 0;       // the cycle of the tag's latest accepted raw position
  std::int64_t lastSmoothedCycle = 0;  // 0: none yet
  std::vector<double> lastSmoothed;    // empty, or the last smoothed x, y
};

// Turns the raw positions the table holds into smoothed tracks and writes them to the table.
// The pipeline tells it what happened, in order; an implementation reads what it needs through
// the ports it is given (core/ports) and keeps its own per-tag state, never rows of the table.
// Another smoother is one new class behind this interface.
class TrackSmoother {
 public:
  virtual ~TrackSmoother() = default;

  // The solver accepted a raw position of `tagId` for `cycleId`; the table write follows.
  virtual void onRawPositionAccepted(const std::string& tagId, std::int64_t cycleId) = 0;
  // The table now holds that raw position.
  virtual void onRawPositionStored(const StoredRawPosition& position) = 0;

  // The pass after each positioning reply.
  virtual void smooth() = 0;
  // The catch-up pass when a tag went without a position in a cycle.
  virtual void catchUp() = 0;

  virtual std::vector<TrackSnapshot> tracks() const = 0;
};

}  // namespace velk
