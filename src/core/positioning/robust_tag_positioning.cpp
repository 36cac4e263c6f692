#include "core/positioning/robust_tag_positioning.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <utility>

#include "core/positioning/tag_hearings.h"
#include "core/protocol/protocol_constants.h"
#include "core/store/slot_period.h"
#include "core/store/truncation.h"

namespace velk {
namespace {

constexpr std::size_t kMinAnchors = 3;
constexpr double kTagAnchorHeight = 700.0;  // the z stored with a position, as the solver's
constexpr double kCycleMs = 80.0;           // the period time's axis: 16 periods of 5
constexpr double kPeriodMs = 5.0;
constexpr double kCycleIdPeriod = 65536.0;
// A prediction older than this says little about where a walking tag is.
constexpr double kPredictionMaxAgeMs = 1000.0;

}  // namespace

RobustTagPositioning::RobustTagPositioning(RawPositionWriter& positions,
                                           DiagnosticOutput& diagnostics, PositioningEvents& events)
    : store_(positions), diagnostics_(diagnostics), events_(events) {}

std::vector<TagPosition> RobustTagPositioning::positions() const {
  return positionsInOrder(positions_);
}

void RobustTagPositioning::requestPositions(const CommittedCycle& cycle,
                                            const SurveyedLayout& layout) {
  std::unordered_map<std::string, std::int64_t> lastCycleHeard;
  for (const AnchorHearing& h : cycle.heard) {
    lastCycleHeard[h.anchorId] = h.cycleId;
    if (std::find(followedTags_.begin(), followedTags_.end(), h.tagId) == followedTags_.end())
      followedTags_.push_back(h.tagId);
  }
  // The cycle the positions belong to, chosen as the specified positioning chooses it.
  std::int64_t cycleId = 0;
  for (const SurveyedAnchor& anchor : layout.anchors) {
    auto it = lastCycleHeard.find(anchor.id);
    if (it != lastCycleHeard.end() && it->second != 0) cycleId = it->second;
  }

  const std::vector<std::string> tags = followedTags_;
  for (const std::string& tag : tags) {
    std::vector<std::pair<const SurveyedAnchor*, const std::vector<int>*>> heardBy;
    std::size_t slots = 0;
    for (const SurveyedAnchor& anchor : layout.anchors) {
      if (!anchor.located) continue;
      const AnchorHearing* heard = firstHearing(cycle.heard, anchor.id, tag);
      if (heard == nullptr) continue;
      heardBy.emplace_back(&anchor, &heard->tofs);
      slots = std::max(slots, heard->tofs.size());
    }
    if (heardBy.size() < kMinAnchors) {
      diagnostics_.writeLine("anchors not enough");
      events_.onTooFewAnchors(tag);
      std::erase(followedTags_, tag);
      continue;
    }
    for (std::size_t slot = 0; slot < slots && slot < 4; ++slot) {
      Slot work;
      work.tagId = tag;
      work.cycleId = cycleId;
      work.slot = static_cast<int>(slot);
      for (const auto& [anchor, tofs] : heardBy) {
        if (slot >= tofs->size()) continue;
        work.ranges.push_back(AnchorRange{anchor->x, anchor->y, (*tofs)[slot] * kMmPerRangingUnit});
        work.anchorIds.push_back(anchor->id);
      }
      if (work.ranges.size() >= kMinAnchors) pending_.push_back(std::move(work));
    }
  }
}

bool RobustTagPositioning::afterCycleStored() {
  if (pending_.empty()) return false;
  std::vector<Slot> work;
  work.swap(pending_);
  for (const Slot& slot : work) solve(slot);
  return true;
}

double RobustTagPositioning::slotTimeMs(Motion& motion, std::int64_t cycleId, int slot) const {
  double step = std::fmod(static_cast<double>(cycleId - motion.lastCycleId), kCycleIdPeriod);
  if (step >= kCycleIdPeriod / 2) step -= kCycleIdPeriod;
  if (step < -kCycleIdPeriod / 2) step += kCycleIdPeriod;
  return (motion.cycleIndex + step) * kCycleMs + static_cast<double>(slotPeriod(slot)) * kPeriodMs;
}

void RobustTagPositioning::solve(const Slot& slot) {
  auto known = motion_.find(slot.tagId);
  std::optional<std::pair<double, double>> predicted;
  double timeMs = 0.0;
  if (known != motion_.end()) {
    Motion& motion = known->second;
    timeMs = slotTimeMs(motion, slot.cycleId, slot.slot);
    const double age = timeMs - motion.timeMs;
    if (age >= 0.0 && age <= kPredictionMaxAgeMs) {
      predicted = motion.moving ? std::pair{motion.x + motion.vx * age, motion.y + motion.vy * age}
                                : std::pair{motion.x, motion.y};
    }
  }

  const std::optional<RobustFix> fix = solveRobustFix(slot.ranges, predicted);
  if (!fix) return;

  // Follow the tag: the next slots start from where it is heading.
  if (known == motion_.end()) {
    Motion motion;
    motion.lastCycleId = slot.cycleId;
    motion.timeMs = static_cast<double>(slotPeriod(slot.slot)) * kPeriodMs;
    motion.x = fix->x;
    motion.y = fix->y;
    motion_.emplace(slot.tagId, motion);
  } else {
    Motion& motion = known->second;
    const double dt = timeMs - motion.timeMs;
    if (dt > 0.0 && dt <= kPredictionMaxAgeMs) {
      const double vx = (fix->x - motion.x) / dt;
      const double vy = (fix->y - motion.y) / dt;
      // Slot positions scatter by a few centimetres a few milliseconds apart: the velocity is
      // an average over many of them.
      const double gain = motion.moving ? 0.1 : 1.0;
      motion.vx += gain * (vx - motion.vx);
      motion.vy += gain * (vy - motion.vy);
      motion.moving = true;
    } else if (dt > kPredictionMaxAgeMs) {
      motion.moving = false;
      motion.vx = motion.vy = 0.0;
    }
    const double index =
        (timeMs - static_cast<double>(slotPeriod(slot.slot)) * kPeriodMs) / kCycleMs;
    motion.cycleIndex = std::round(index);
    motion.lastCycleId = slot.cycleId;
    motion.timeMs = timeMs;
    motion.x = fix->x;
    motion.y = fix->y;
  }

  std::vector<std::string> used;
  for (std::size_t i = 0; i < slot.anchorIds.size(); ++i)
    if (fix->used[i]) used.push_back(slot.anchorIds[i]);

  positions_.set(slot.tagId, TagPosition{slot.tagId, fix->x, fix->y, slot.cycleId});
  events_.onRawPositionAccepted(slot.tagId, slot.cycleId);
  try {
    if (!store_.writeRawPosition(slot.cycleId, slot.tagId, {Point2{fix->x, fix->y}},
                                 kTagAnchorHeight, slot.slot)) {
      events_.onRawPositionLost(slot.tagId);
      return;
    }
    events_.onRawPositionStored(StoredRawPosition{
        slot.tagId, slot.cycleId, slotPeriod(slot.slot), truncateToInt64(fix->x),
        truncateToInt64(fix->y), truncateToInt64(kTagAnchorHeight), std::move(used)});
  } catch (const std::exception& error) {
    events_.onRawPositionLost(slot.tagId);
    diagnostics_.writeLine("tag position not stored for " + slot.tagId + " in cycle " +
                           std::to_string(slot.cycleId) + ": " + error.what());
  }
}

}  // namespace velk
