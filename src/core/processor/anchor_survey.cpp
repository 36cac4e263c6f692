/*
 * Places the anchors in a plane from their settled pairwise distances. getSortedAnchors lays the
 * first two on a baseline and searches for a third that makes a good triangle; getAnchorPosition3
 * then asks the solver for one further anchor at a time, and getPositionForNextAnchor moves to the
 * next index or ends with finishSurvey, which fixes the final frame and writes the table rows. The
 * steps share the order of `anchors`, the matching anchorInfos, and anchorCoordinates, a flat list
 * of x, y and distance for each placed anchor.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "core/processor/tlv_processor.h"
#include "core/survey/anchor_layout.h"

namespace velk {
namespace {

constexpr double kFirstAnchorCoordinate = 0.0001;
constexpr double kSurveyAnchorHeight = 0.4;

std::string formatIds(const std::vector<std::string>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ", ";
    text += ids[i];
  }
  return text + "]";
}

// The stream's default format keeps six significant digits: 12345.678 prints as 12345.7.
std::string formatPosition(Point2 p) {
  std::ostringstream out;
  out << "(" << p.x << ", " << p.y << ")";
  return out.str();
}

// A triangle candidate for index 2, kept in case no candidate passes the shape test.
struct Candidate {
  std::string id;
  double d02 = 0.0;
  double d12 = 0.0;
  TriangleCandidate position;
  // Stays at -1 until both coordinates prove finite.
  double shape = -1.0;  // the smaller of |y2| / d02 and |y2| / d12
};

}  // namespace

// Appends in the order of `anchors`, so from an empty list an index means the same anchor in both.
// Anchors already known keep their entry and its state.
void TLVProcessor::initAnchorInfo() {
  for (const std::string& id : anchors) {
    const bool known = std::any_of(anchorInfos.begin(), anchorInfos.end(),
                                   [&](const AnchorInfo& info) { return info.did == id; });
    if (known) continue;
    AnchorInfo info;
    info.did = id;
    anchorInfos.push_back(std::move(info));
  }
}

void TLVProcessor::getSortedAnchors() {
  SortedAnchorsResult result;
  try {
    result = sortedAnchors.getSortedAnchors2(
        deviceInfos,
        [this](const std::string& did, const std::string& dida2a) {
          return database.getAnchorsWithTofs(did, dida2a);
        },
        diagnostics_);
  } catch (const std::exception& error) {
    diagnostics_.writeLine(std::string("anchor survey failed: ") + error.what());
    return;
  }
  anchorScores = result;
  // Reached only when the sort did not throw, so a failed survey leaves the earlier order and
  // scores as they were.
  anchors = result.anc_score;
  const auto& settled = result.sorted_final;

  if (anchors.size() < 2) {
    diagnostics_.writeLine("anchor survey ended: fewer than two anchors with ranges");
    return;
  }
  const SettledPair* base = findSettledPair(settled, anchors[0], anchors[1]);
  // Written as a negation so that a NaN distance ends the survey too; `<= 0.0` would let it
  // through.
  if (base == nullptr || !(base->avgDist > 0.0)) {
    diagnostics_.writeLine("anchor survey ended: no settled distance between " + anchors[0] +
                           " and " + anchors[1]);
    return;
  }
  const double d01 = base->avgDist;
  if (anchors.size() == 2) {
    diagnostics_.writeLine("anchor survey ended: only two anchors");
    return;
  }

  // Triangle search: the first candidate for index 2 whose base angles are both at least 30°.
  std::optional<Candidate> found;
  std::optional<Candidate> bestShaped;
  std::size_t attempts = 0;
  // The candidate is whichever anchor stands at index 2; the base pair at 0 and 1 stays put. Each
  // failure rotates it to the end: A, B, C, D, E becomes A, B, D, E, C. After three failures the
  // order is back where it began and the loop stops.
  for (;;) {
    diagnostics_.writeLine(formatIds(anchors));
    const SettledPair* p02 = findSettledPair(settled, anchors[0], anchors[2]);
    const SettledPair* p12 = findSettledPair(settled, anchors[1], anchors[2]);
    if (p02 != nullptr && p12 != nullptr) {
      Candidate candidate;
      candidate.id = anchors[2];
      candidate.d02 = p02->avgDist;
      candidate.d12 = p12->avgDist;
      candidate.position = thirdAnchorCandidate(d01, candidate.d02, candidate.d12);
      // Two triples of x, y and the distance to the anchor being placed, which sits at offset 3k +
      // 2.
      anchorCoordinates = {kFirstAnchorCoordinate, kFirstAnchorCoordinate, candidate.d02, d01,
                           kFirstAnchorCoordinate, candidate.d12};
      const double x2 = candidate.position.x2;
      const double y2 = candidate.position.y2;
      diagnostics_.writeLine("third anchor test");
      // The values for the four mirror images are just written out; the choice below rests on
      // candidate.position.
      for (Point2 variant : {Point2{x2, y2}, Point2{-x2, y2}, Point2{-x2, -y2}, Point2{x2, -y2}}) {
        diagnostics_.writeLine(std::to_string(filterAnchorPosition2(variant).second));
      }
      const bool finite = std::isfinite(x2) && std::isfinite(y2);
      if (finite) {
        // The sines of the two base angles, the smaller one counting. An apex at (3000, 4000) over
        // a base of 6000 has both sides 5000 long and scores 0.8; lowered to y = 2000, the sides
        // are about 3606 and it scores 0.55. On a tie the earlier candidate stays.
        candidate.shape = std::min(std::abs(y2) / candidate.d02, std::abs(y2) / candidate.d12);
        if (!bestShaped || candidate.shape > bestShaped->shape) bestShaped = candidate;
        if (isWellShapedTriangle(candidate.position, candidate.d02, candidate.d12)) {
          diagnostics_.writeLine("FOUND 3rd TRIANGLE");
          found = candidate;
          break;
        }
      }
    } else {
      diagnostics_.writeLine("third anchor test: no settled distance from " + anchors[2] +
                             " to both base anchors");
    }
    std::rotate(anchors.begin() + 2, anchors.begin() + 3, anchors.end());
    ++attempts;
    if (anchors.size() - 2 == attempts) {
      diagnostics_.writeLine("breaking loop");
      break;
    }
  }

  if (!found) {
    if (!bestShaped) {
      diagnostics_.writeLine(
          "anchor survey ended: no third anchor with distances to both base anchors");
      return;
    }
    // No triangle passed: the best-shaped candidate takes index 2 with its own coordinates.
    found = bestShaped;
    // Moves the anchor to index 2 and shifts those before it by one: with E chosen, A, B, C, D, E
    // becomes A, B, E, C, D. The coordinates are set again because the loop left those of the last
    // candidate it tried.
    auto at = std::find(anchors.begin() + 2, anchors.end(), found->id);
    std::rotate(anchors.begin() + 2, at, at + 1);
    anchorCoordinates = {kFirstAnchorCoordinate,
                         kFirstAnchorCoordinate,
                         found->d02,
                         d01,
                         kFirstAnchorCoordinate,
                         found->d12};
  }

  // Runs once the order of `anchors` is final, since the entries at 0, 1 and 2 are filled by index
  // below.
  initAnchorInfo();
  // The 0.0 holds the distance place, which getAnchorPosition3 overwrites for each anchor it
  // places.
  anchorCoordinates.insert(anchorCoordinates.end(), {found->position.x2, found->position.y2, 0.0});
  anchorInfos[0].position = Point2{kFirstAnchorCoordinate, kFirstAnchorCoordinate};
  anchorInfos[1].position = Point2{d01, kFirstAnchorCoordinate};
  anchorInfos[2].position = Point2{found->position.x2, found->position.y2};
  for (int i = 0; i < 3; ++i) {
    anchorInfos[static_cast<std::size_t>(i)].isLocated = true;
    anchorInfos[static_cast<std::size_t>(i)].anchorIndex = i;
  }
  // Kept in the object because later placements need the distances after this function's result is
  // gone.
  sortedFinal = settled;

  if (anchors.size() > 3) {
    getAnchorPosition3(3);
  } else {
    finishSurvey();
  }
}

void TLVProcessor::getAnchorPosition3(int count) {
  WorkerRequest request;
  request.start = std::chrono::system_clock::now();
  request.isCalledForAnchor = true;
  const std::string& placing = anchors[static_cast<std::size_t>(count)];

  // Counts accepted anchors, as rejected ones take up no triple: with index 3 rejected, index 4
  // reads the triple at offsets 9 to 11. It also advances when a distance is unknown, to stay in
  // step.
  std::size_t triple = 0;
  for (int i = 0; i < count; ++i) {
    if (std::find(rejectedAnchorIndexes.begin(), rejectedAnchorIndexes.end(), i) !=
        rejectedAnchorIndexes.end()) {
      continue;
    }
    const SettledPair* pair =
        findSettledPair(sortedFinal, placing, anchors[static_cast<std::size_t>(i)]);
    // NaN marks an unknown distance in the list; that anchor is left out of the request.
    const double distance =
        pair != nullptr ? pair->avgDist : std::numeric_limits<double>::quiet_NaN();
    if (3 * triple + 2 < anchorCoordinates.size()) {
      anchorCoordinates[3 * triple + 2] = distance;
      if (pair != nullptr) {
        request.anchorsLoc.push_back({anchorCoordinates[3 * triple],
                                      anchorCoordinates[3 * triple + 1], kSurveyAnchorHeight});
        request.anchorsTof.push_back(distance);
      }
    }
    ++triple;
  }
  // Set before the rejection branch, because getPositionForNextAnchor reads it there; without it
  // the survey would go back to index 1.
  request.anchorIndex = count;
  request.wrongAnchorCount = 0;

  if (request.anchorsTof.size() < 3) {
    // Too few known distances to place it: rejected without asking the solver.
    diagnostics_.writeLine("WRONG ANCHOR POSITION");
    diagnostics_.writeLine(placing);
    rejectedAnchorIndexes.push_back(count);
    rejectedAnchorIds.push_back(placing);
    getPositionForNextAnchor(request);
    return;
  }
  if (workerPort == nullptr) {
    diagnostics_.writeLine("anchor survey stalled: no solver worker to place " + placing);
    return;
  }
  workerPort->send(std::move(request));
}

void TLVProcessor::getPositionForNextAnchor(const WorkerRequest& reply) {
  const int index = reply.anchorIndex.value_or(0);
  if (static_cast<std::size_t>(index) + 1 < anchors.size()) {
    getAnchorPosition3(index + 1);
    return;
  }
  finishSurvey();
}

// Sorting by id ends the match between anchorInfos and the indexes of `anchors`, so this must come
// after the last placement. The lowest id becomes the origin and the second lowest gives the
// direction of the x axis.
void TLVProcessor::finishSurvey() {
  diagnostics_.writeLine("all anchors finished");
  std::sort(anchorInfos.begin(), anchorInfos.end(),
            [](const AnchorInfo& a, const AnchorInfo& b) { return a.did < b.did; });
  if (anchorInfos.size() < 2) return;

  // A copy, since the loop sets the first position to zero and the others would then not be
  // shifted.
  const Point2 origin = anchorInfos.front().position;
  for (AnchorInfo& info : anchorInfos) {
    diagnostics_.writeLine(info.did);
    info.position = Point2{info.position.x - origin.x, info.position.y - origin.y};
  }
  const Point2 second = anchorInfos[1].position;
  diagnostics_.writeLine(formatPosition(second));
  // A second anchor at (3000, 3000) lies at 45 degrees, so theta is -45 degrees, in radians.
  const double theta = -std::atan2(second.y, second.x);
  for (AnchorInfo& info : anchorInfos) info.position = rotatePoint(info.position, theta);

  // Row numbers start at 1 and follow the sorted ids, rejected anchors included. An anchor without
  // a device packet passes a null one on.
  for (std::size_t k = 1; k <= anchorInfos.size(); ++k) {
    const AnchorInfo& info = anchorInfos[k - 1];
    const Protocol_AdminDistributionInfo_t* packet = nullptr;
    for (const auto& candidate : deviceInfos) {
      if (candidate.deviceId == info.did) {
        packet = &candidate;
        break;
      }
    }
    // Caught per row, so one failed write does not keep the remaining rows from being tried, nor
    // anchorsLocated from being set.
    try {
      const std::int64_t changed = database.updateRowParams(
          static_cast<std::int64_t>(k), anchorParameterLine(info.did, info.position, packet));
      if (changed == 0) {
        diagnostics_.writeLine("anchor parameter line of " + info.did + " not written: no row " +
                               std::to_string(k) + " in the table yet");
      }
    } catch (const std::exception& error) {
      diagnostics_.writeLine("anchor parameter line not written: " + std::string(error.what()));
    }
  }
  anchorsLocated = true;
}

}  // namespace velk
