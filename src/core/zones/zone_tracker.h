#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/zones/zone_set.h"

namespace velk {

enum class ZoneCrossing { Enter, Leave };

// "enter", "leave".
const char* zoneCrossingName(ZoneCrossing crossing);

// A tag entered or left a zone. The moment is the track sample at which it first was on the new
// side (the crossing), not the one that confirmed it.
struct ZoneEvent {
  std::string tagId;
  std::string zone;
  ZoneCrossing crossing = ZoneCrossing::Enter;
  std::int64_t cycleId = 0;
  int periodId = 0;
  std::int64_t timeMicros = 0;  // session time of the crossing
  std::string zoneId;           // the zone's identity (its id, else its name)
  bool operator==(const ZoneEvent&) const = default;
};

// Follows each tag's track through the zones with a hysteresis: a tag enters a zone once its
// track has been inside for kDwellMicros, and leaves once it has been outside for as long, so
// that a track that wavers on an edge neither flickers in and out nor is missed.
class ZoneTracker {
 public:
  static constexpr std::int64_t kDwellMicros = 500'000;

  // The zones in the frame of the samples given (the survey's).
  explicit ZoneTracker(std::vector<Zone> zones);

  // One sample of a tag's track, in time order per tag; appends what it confirms to `events`.
  void addSample(const std::string& tagId, std::int64_t cycleId, int periodId,
                 std::int64_t timeMicros, double x, double y, std::vector<ZoneEvent>& events);
  // Forgets every tag's state (the layout was surveyed again: the tracks start afresh).
  void reset();
  // Watches these zones from now on (the operator drew, moved, renamed or deleted one). A zone
  // that keeps its identity (its id, else its name) keeps each tag's state and time inside, so
  // that a rename is no crossing and moving a zone under a tag is judged with the same
  // hysteresis as the tag moving; a zone gone is forgotten without a leave.
  void setZones(std::vector<Zone> zones);
  // Whether the tag is inside the zone (by identity) now, as confirmed.
  bool isInside(const std::string& tagId, const std::string& zone) const;
  // Confirmed time inside each zone per tag so far (tag, zone identity) -> microseconds.
  const std::map<std::pair<std::string, std::string>, std::int64_t>& timeInside() const {
    return timeInside_;
  }
  const std::vector<Zone>& zones() const { return zones_; }

 private:
  struct Sample {
    std::int64_t cycleId = 0;
    int periodId = 0;
    std::int64_t timeMicros = 0;
  };
  struct State {
    bool inside = false;
    std::optional<Sample> otherSideSince;  // the first sample on the other side, while it lasts
    std::optional<std::int64_t> lastTime;
  };

  std::vector<Zone> zones_;
  std::map<std::pair<std::string, std::string>, State> states_;
  std::map<std::pair<std::string, std::string>, std::int64_t> timeInside_;
};

}  // namespace velk
