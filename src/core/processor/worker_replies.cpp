/*
 * Handles solver replies. An anchor reply is tested against the anchors already placed, then
 * recorded as a position or a rejection, and the survey moves on either way. A tag reply is
 * checked against the measured distance to each anchor: when all agree, the position updates the
 * tag's track, the database and the smoothing window; otherwise recalculateTag may drop one anchor
 * and send the request again. Handling a tag reply ends with a smoothing pass.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <sstream>
#include <string>

#include "core/processor/tlv_processor.h"
#include "core/store/truncation.h"
#include "core/survey/anchor_layout.h"

namespace velk {
namespace {

constexpr double kOutlierThreshold = 300.0;
// Requests start at recalculate 0, so replies marked 0 or 1 can be sent again and one marked 2
// ends there.
constexpr int kMaxRecalculations = 2;
// Five anchors can lose one and leave four; a reply built on four is not retried.
constexpr std::size_t kMinAnchorsToDropOne = 5;

std::string formatPoint(Point2 p) {
  std::ostringstream out;
  out << "[" << p.x << ", " << p.y << "]";
  return out.str();
}

template <class Items, class Format>
std::string formatList(const Items& items, Format format) {
  std::string text = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) text += ", ";
    first = false;
    text += format(item);
  }
  return text + "]";
}

// Triples whose distance is unknown (an anchor without a settled pair to the one being placed)
// take no part in the distance test.
std::vector<double> knownTriples(const std::vector<double>& coordinates) {
  std::vector<double> known;
  // The list {0, 0, 500, 100, 0, NaN} yields {0, 0, 500}; an incomplete triple at the end is
  // ignored.
  for (std::size_t i = 0; i + 2 < coordinates.size(); i += 3) {
    if (std::isnan(coordinates[i + 2])) continue;
    known.insert(known.end(), coordinates.begin() + static_cast<std::ptrdiff_t>(i),
                 coordinates.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  return known;
}

}  // namespace

std::pair<bool, std::int64_t> TLVProcessor::filterAnchorPosition2(Point2 point) const {
  return velk::filterAnchorPosition2(point, knownTriples(anchorCoordinates));
}

void TLVProcessor::handleAnchorReply(WorkerRequest reply) {
  // Only the survey asks for anchors, one at a time; anything else is not a reply to it.
  if (anchorsLocated || !reply.anchorIndex || *reply.anchorIndex < 0 ||
      static_cast<std::size_t>(*reply.anchorIndex) >= anchors.size()) {
    diagnostics_.writeLine("anchor reply ignored: the survey is not placing that anchor");
    return;
  }
  const int index = reply.anchorIndex.value_or(0);
  const std::string anchorId =
      index >= 0 && static_cast<std::size_t>(index) < anchors.size() ? anchors[index] : "";
  const double x = reply.result.size() > 0 ? reply.result[0] : std::nan("");
  const double y = reply.result.size() > 1 ? reply.result[1] : std::nan("");

  const AnchorTrialOutcome outcome = chooseAnchorTrial(x, y, knownTriples(anchorCoordinates));
  // The reply carries lastAcceptable into getPositionForNextAnchor, while the position stored
  // below is chosen().
  if (outcome.anyAcceptable && reply.result.size() >= 2) {
    reply.result[0] = outcome.lastAcceptable.x;
    reply.result[1] = outcome.lastAcceptable.y;
  }
  diagnostics_.writeLine(anchorId);
  diagnostics_.writeLine(
      formatList(outcome.errors, [](std::int64_t e) { return std::to_string(e); }));
  diagnostics_.writeLine(formatList(outcome.trials, formatPoint));
  diagnostics_.writeLine(std::to_string(outcome.chosenIndex));
  const Point2 chosen = outcome.chosen();
  diagnostics_.writeLine(formatPoint(chosen));

  if (outcome.anyAcceptable) {
    // A placed anchor takes three values, the stride knownTriples walks by; a rejected anchor adds
    // none and so takes no part in later distance tests.
    anchorCoordinates.insert(anchorCoordinates.end(), {chosen.x, chosen.y, 0.0});
    if (index >= 0 && static_cast<std::size_t>(index) < anchorInfos.size()) {
      AnchorInfo& info = anchorInfos[static_cast<std::size_t>(index)];
      info.position = chosen;
      info.isLocated = true;
      info.anchorIndex = index;
    }
  } else {
    diagnostics_.writeLine("WRONG ANCHOR POSITION");
    diagnostics_.writeLine(anchorId);
    rejectedAnchorIndexes.push_back(index);
    // processTOF looks ids up in this list, which keeps the anchor's measurements out of tag
    // requests.
    rejectedAnchorIds.push_back(anchorId);
  }
  getPositionForNextAnchor(reply);
}

void TLVProcessor::handleTagReply(WorkerRequest reply) {
  const double x = reply.result.size() > 0 ? reply.result[0] : std::nan("");
  const double y = reply.result.size() > 1 ? reply.result[1] : std::nan("");
  // A missing or NaN coordinate stores nothing, but the smoothing pass at the end still runs.
  if (!std::isnan(x) && !std::isnan(y)) {
    std::vector<int> outliers;
    const std::size_t count = reply.part_anchors.size();
    for (std::size_t i = 0; i < count && i < reply.anchorsLoc.size() && i < reply.anchorsTof.size();
         ++i) {
      const double dx = x - reply.anchorsLoc[i][0];
      const double dy = y - reply.anchorsLoc[i][1];
      const double residual = std::abs(std::sqrt(dx * dx + dy * dy) - reply.anchorsTof[i]);
      // From (0, 0) to an anchor at (300, 400) is 500: a measured 150 leaves a residual of 350 and
      // marks the anchor, while 220 leaves 280 and passes.
      if (residual > kOutlierThreshold) outliers.push_back(static_cast<int>(i));
    }

    const std::string tagId = reply.tagID.value_or("");
    const std::int64_t cycle = reply.cycleID.value_or(0);
    if (outliers.empty()) {
      // An existing track keeps its prev_cycle and prev_xy, so smoothing goes on from where it
      // was.
      if (TagTrack* track = tagTracks.find(tagId)) {
        track->xuyu = {x, y};
        track->cycleID = cycle;
      } else {
        TagTrack created;
        created.xuyu = {x, y};
        created.cycleID = cycle;
        tagTracks.set(tagId, std::move(created));
      }
      try {
        const double z = reply.result.size() > 2 ? reply.result[2] : 0.0;
        const std::int64_t slot = reply.row.value_or(-1);
        database.updateXuYu(cycle, tagId, {Point2{x, y}}, z, slot);
        if (!(x == 0.0 && y == 0.0)) {  // the table skips the origin, and so does the window
          smoothingWindows_.recordRawPosition(
              tagId, cycle, kSlotPeriods[static_cast<std::size_t>(slot)], truncateToInt64(x),
              truncateToInt64(y), truncateToInt64(z));
        }
        // Comes after the store, so a write that throws does not advance the cycle that smoothing
        // works up to.
        lastSolvedCycleId = cycle;
      } catch (const std::exception& error) {
        smoothingWindows_.touch(tagId);
        diagnostics_.writeLine("tag position not stored for " + tagId + " in cycle " +
                               std::to_string(cycle) + ": " + error.what());
      }
    } else {
      recalculateTag(std::move(reply), outliers);
    }
  }
  smoothTagData();
}

void TLVProcessor::recalculateTag(WorkerRequest reply, const std::vector<int>& outliers) {
  if (reply.recalculate.value_or(0) >= kMaxRecalculations) return;
  if (reply.part_anchors.size() < kMinAnchorsToDropOne) return;
  if (outliers.empty()) return;
  reply.recalculate = reply.recalculate.value_or(0) + 1;
  // Only the first outlier in list order goes, not the largest; the new solution is then tested
  // afresh.
  const auto drop = static_cast<std::ptrdiff_t>(outliers.front());
  // The three lists are parallel, so the same index must leave each of them.
  if (drop < static_cast<std::ptrdiff_t>(reply.anchorsLoc.size()))
    reply.anchorsLoc.erase(reply.anchorsLoc.begin() + drop);
  if (drop < static_cast<std::ptrdiff_t>(reply.anchorsTof.size()))
    reply.anchorsTof.erase(reply.anchorsTof.begin() + drop);
  if (drop < static_cast<std::ptrdiff_t>(reply.part_anchors.size()))
    reply.part_anchors.erase(reply.part_anchors.begin() + drop);
  diagnostics_.writeLine(reply.toString());
  if (workerPort != nullptr) workerPort->send(std::move(reply));
}

}  // namespace velk
