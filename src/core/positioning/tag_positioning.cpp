#include "core/positioning/tag_positioning.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/model/slot_period.h"
#include "core/model/truncation.h"
#include "core/positioning/tag_hearings.h"
#include "core/protocol/protocol_constants.h"

namespace velk {
namespace {

constexpr double kTagAnchorHeight = 700.0;
constexpr std::size_t kMinAnchorsPerRequest = 3;
// In millimetres, and it must be exceeded: a point 5000 mm from an anchor passes with a measured
// range of 5300 and fails with 5301.
constexpr double kOutlierThreshold = 300.0;
constexpr int kMaxResolves = 2;
// Together with kMaxResolves this bounds the dropping: six anchors may go to five and then four,
// five anchors to four and no further, so a re-solve leaves with at least four.
constexpr std::size_t kMinAnchorsToDropOne = 5;

// What one anchor heard of one tag in the committed cycle.
struct Contribution {
  const SurveyedAnchor* anchor;
  const std::vector<int>* tofs;
};

// The root mean square of each anchor's distance to the solved position less its range: how
// well the ranges agree on it (in three dimensions, as the solver fits them).
double rangeResidualMm(const TagPositionRequest& asked, const TagPositionReply& answer) {
  const std::vector<double>& result = answer.result;
  if (result.size() < 2) return 0.0;
  const double z = result.size() > 2 ? result[2] : 0.0;
  const std::size_t count = std::min(asked.anchorPositions.size(), asked.anchorDistances.size());
  if (count == 0) return 0.0;
  double squares = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double dx = result[0] - asked.anchorPositions[i][0];
    const double dy = result[1] - asked.anchorPositions[i][1];
    const double dz = z - asked.anchorPositions[i][2];
    const double residual = std::sqrt(dx * dx + dy * dy + dz * dz) - asked.anchorDistances[i];
    squares += residual * residual;
  }
  return std::sqrt(squares / static_cast<double>(count));
}

}  // namespace

TagPositioning::TagPositioning(RawPositionWriter& positions, DiagnosticOutput& diagnostics,
                               SolverChannel& solver, PositioningEvents& events)
    : store_(positions), diagnostics_(diagnostics), solver_(solver), events_(events) {}

std::vector<TagPosition> TagPositioning::positions() const {
  return positionsInOrder(positions_);
}

void TagPositioning::requestPositions(const CommittedCycle& cycle, const SurveyedLayout& layout) {
  std::unordered_map<std::string, std::int64_t> lastCycleHeard;
  for (const AnchorHearing& h : cycle.heard) {
    lastCycleHeard[h.anchorId] = h.cycleId;
    if (std::find(followedTags_.begin(), followedTags_.end(), h.tagId) == followedTags_.end()) {
      followedTags_.push_back(h.tagId);
    }
  }
  // The cycle id of the requests: the last non-zero one among the anchors' latest hearings, in
  // layout order.
  std::int64_t cycleId = 0;
  for (const SurveyedAnchor& anchor : layout.anchors) {
    auto it = lastCycleHeard.find(anchor.id);
    if (it != lastCycleHeard.end() && it->second != 0) cycleId = it->second;
  }

  const std::vector<std::string> tags = followedTags_;
  for (const std::string& tag : tags) {
    std::vector<Contribution> heardBy;
    std::size_t slots = 0;
    for (const SurveyedAnchor& anchor : layout.anchors) {
      if (!anchor.located) continue;  // an anchor the survey rejected is heard but never used
      const AnchorHearing* heard = firstHearing(cycle.heard, anchor.id, tag);
      if (heard == nullptr) continue;
      heardBy.push_back(Contribution{&anchor, &heard->tofs});
      slots = std::max(slots, heard->tofs.size());
    }

    if (heardBy.size() < kMinAnchorsPerRequest) {
      // Too few anchors for a position this cycle: the tag's rows are still stored.
      diagnostics_.writeLine("anchors not enough");
      events_.onTooFewAnchors(tag);
      std::erase(followedTags_, tag);
      continue;
    }

    // One request per ranging slot, from the anchors that reported a value in that slot.
    for (std::size_t slot = 0; slot < slots; ++slot) {
      TagPositionRequest request;
      request.cycleId = cycleId;
      request.start = std::chrono::system_clock::now();
      for (const Contribution& c : heardBy) {
        if (slot >= c.tofs->size()) continue;
        request.anchorPositions.push_back({c.anchor->x, c.anchor->y, kTagAnchorHeight});
        request.anchorDistances.push_back((*c.tofs)[slot] * kMmPerRangingUnit);
        request.anchorIds.push_back(c.anchor->id);
      }
      if (request.anchorIds.size() < kMinAnchorsPerRequest) continue;
      request.tagId = tag;
      request.slot = static_cast<int>(slot);
      request.resolves = 0;
      if (!solver_.send(std::move(request)).has_value()) {
        diagnostics_.writeLine("no solver worker yet: positioning request for tag " + tag +
                               " dropped");
      }
    }
  }
}

void TagPositioning::handleReply(TagPositionRequest asked, const TagPositionReply& answer) {
  const double x = answer.result.size() > 0 ? answer.result[0] : std::nan("");
  const double y = answer.result.size() > 1 ? answer.result[1] : std::nan("");
  if (std::isnan(x) || std::isnan(y)) return;

  std::vector<int> outliers;
  const std::size_t count = asked.anchorIds.size();
  for (std::size_t i = 0;
       i < count && i < asked.anchorPositions.size() && i < asked.anchorDistances.size(); ++i) {
    const double dx = x - asked.anchorPositions[i][0];
    const double dy = y - asked.anchorPositions[i][1];
    const double residual = std::abs(std::sqrt(dx * dx + dy * dy) - asked.anchorDistances[i]);
    if (residual > kOutlierThreshold) outliers.push_back(static_cast<int>(i));
  }
  if (!outliers.empty()) {
    resolveWithoutOutlier(std::move(asked), answer, outliers);
    return;
  }

  const std::string tagId = asked.tagId;
  const std::int64_t cycle = asked.cycleId;
  positions_.set(tagId, TagPosition{tagId, x, y, cycle});
  events_.onRawPositionAccepted(tagId, cycle);
  try {
    const double z = answer.result.size() > 2 ? answer.result[2] : 0.0;
    const std::int64_t slot = asked.slot;
    // The table takes a slot outside 0..3 only at the origin, which it skips: such a position
    // has no period row and is lost all the same.
    const std::int64_t period = slotPeriod(slot);
    if (!store_.writeRawPosition(cycle, tagId, {Point2{x, y}}, z, slot)) {
      // The update's failure is already a diagnostic line; nobody is told it was stored.
      events_.onRawPositionLost(tagId);
      return;
    }
    events_.onRawPositionStored(StoredRawPosition{tagId, cycle, period, truncateToInt64(x),
                                                  truncateToInt64(y), truncateToInt64(z),
                                                  asked.anchorIds, rangeResidualMm(asked, answer)});
  } catch (const std::exception& error) {
    events_.onRawPositionLost(tagId);
    diagnostics_.writeLine("tag position not stored for " + tagId + " in cycle " +
                           std::to_string(cycle) + ": " + error.what());
  }
}

void TagPositioning::resolveWithoutOutlier(TagPositionRequest asked, const TagPositionReply& answer,
                                           const std::vector<int>& outliers) {
  if (asked.resolves >= kMaxResolves) return;
  if (asked.anchorIds.size() < kMinAnchorsToDropOne) return;
  if (outliers.empty()) return;
  asked.resolves += 1;
  const auto drop = static_cast<std::ptrdiff_t>(outliers.front());
  if (drop < static_cast<std::ptrdiff_t>(asked.anchorPositions.size()))
    asked.anchorPositions.erase(asked.anchorPositions.begin() + drop);
  if (drop < static_cast<std::ptrdiff_t>(asked.anchorDistances.size()))
    asked.anchorDistances.erase(asked.anchorDistances.begin() + drop);
  if (drop < static_cast<std::ptrdiff_t>(asked.anchorIds.size()))
    asked.anchorIds.erase(asked.anchorIds.begin() + drop);
  // The line shows the request as it goes again, still with the last solve's times and result.
  diagnostics_.writeLine(asked.toString(answer));
  asked.start = answer.start;  // the map sent again holds the worker's stamp; it stamps anew
  solver_.send(std::move(asked));
}

}  // namespace velk
