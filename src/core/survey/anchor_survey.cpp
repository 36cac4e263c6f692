/*
 * Works out where a group of anchors stand from the ranges between them, then writes their
 * parameter lines. start() scores the anchors into order_ and either solves the whole layout at
 * once or builds a triangle from three of them. After the triangle, the rest are placed one at a
 * time: requestPlacement() sends a request, handleReply() accepts or rejects the answer, and
 * placeNext() moves on until finish(). An anchor's index is its place in order_, and placements_
 * follows the same order until finish() sorts it by id. reset() must come before another start(),
 * because start() does not clear earlier placements or rejections.
 */
#include "core/survey/anchor_survey.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <sstream>
#include <string>

#include "core/protocol/protocol_constants.h"
#include "core/survey/anchor_layout.h"
#include "core/survey/survey_text.h"
#include "core/survey/whole_layout.h"

namespace velk {
namespace {

constexpr double kFirstAnchorCoordinate = 0.0001;
constexpr double kSurveyAnchorHeight = 0.4;

// Round brackets for a single position; formatPoint below uses square ones, which also serve
// inside lists.
std::string formatPosition(Point2 p) {
  std::ostringstream out;
  out << "(" << p.x << ", " << p.y << ")";
  return out.str();
}

std::string formatPoint(Point2 p) {
  std::ostringstream out;
  out << "[" << p.x << ", " << p.y << "]";
  return out.str();
}

// Joins the items with commas inside square brackets; an empty list gives "[]".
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
  // Comparing i + 2 with the size avoids an unsigned subtraction that would wrap on an empty list.
  for (std::size_t i = 0; i + 2 < coordinates.size(); i += 3) {
    if (std::isnan(coordinates[i + 2])) continue;
    known.insert(known.end(), coordinates.begin() + static_cast<std::ptrdiff_t>(i),
                 coordinates.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  return known;
}

// A triangle candidate for index 2, kept in case no candidate passes the shape test.
struct Candidate {
  std::string id;
  double d02 = 0.0;
  double d12 = 0.0;
  TriangleCandidate position;
  double shape = -1.0;  // the smaller of |y2| / d02 and |y2| / d12
};

}  // namespace

AnchorSurvey::AnchorSurvey(AnchorRangeReader& ranges, LayoutWriter& lines,
                           DiagnosticOutput& diagnostics, SolverChannel& solver)
    : ranges_(ranges), lines_(lines), diagnostics_(diagnostics), solver_(solver) {}

// Clearing awaited_ makes a reply to a request from before the reset be ignored. The wholeLayout_
// choice is left as it was.
void AnchorSurvey::reset() {
  state_ = State::NotStarted;
  failure_.clear();
  pairScores_.reset();
  order_.clear();
  placements_.clear();
  coordinates_.clear();
  settled_.clear();
  rejectedIndexes_.clear();
  rejectedIds_.clear();
  awaited_.reset();
}

// Ends the survey with one line that is both shown and kept as the failure. It does not unwind
// anything, so callers return right after it.
void AnchorSurvey::fail(const std::string& line) {
  diagnostics_.writeLine(line);
  failure_ = line;
  state_ = State::Failed;
}

// The result depends on the distances currently held in coordinates_, so these must already be the
// ones measured to the anchor under test.
std::pair<bool, std::int64_t> AnchorSurvey::distanceTest(Point2 point) const {
  return anchorDistanceTest(point, knownTriples(coordinates_));
}

// Sorts by index because placements_ is in id order once the survey has finished. The sort works
// on pointers, leaving placements_ itself untouched.
std::vector<LocatedAnchor> AnchorSurvey::placedSoFar() const {
  std::vector<const Placement*> placed;
  for (const Placement& p : placements_)
    if (p.located) placed.push_back(&p);
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placement* a, const Placement* b) { return a->index < b->index; });
  std::vector<LocatedAnchor> result;
  for (const Placement* p : placed)
    result.push_back(LocatedAnchor{p->id, p->position.x, p->position.y});
  return result;
}

std::optional<SurveyedLayout> AnchorSurvey::layout() const {
  // Until finish() has moved and turned the positions they are in a working frame, so nothing is
  // handed out before then.
  if (!located()) return std::nullopt;
  SurveyedLayout layout;
  for (const Placement& p : placements_) {
    // Rejected anchors are included too, with located false, so a reader must check that flag
    // before using the position.
    layout.anchors.push_back(SurveyedAnchor{p.id, p.position.x, p.position.y, p.index, p.located});
  }
  return layout;
}

// Appends an entry for each id in order_ that has none yet. placements_[i] matches order_[i] only
// if the list was empty before and order_ no longer changes, so callers run this once the order is
// settled.
void AnchorSurvey::addPlacements() {
  for (const std::string& id : order_) {
    const bool known = std::any_of(placements_.begin(), placements_.end(),
                                   [&](const Placement& p) { return p.id == id; });
    if (known) continue;
    Placement placement;
    placement.id = id;
    placements_.push_back(std::move(placement));
  }
}

void AnchorSurvey::start(std::vector<AdminRecord>& devices) {
  state_ = State::Running;
  SortedAnchorsResult result;
  // An exception from reading ranges or scoring becomes a failed survey instead of leaving the
  // state at Running.
  try {
    result = scoring_.scoreAnchors(
        devices,
        [this](const std::string& did, const std::string& dida2a) {
          return ranges_.recentAnchorRanges(did, dida2a);
        },
        diagnostics_);
  } catch (const std::exception& error) {
    fail(std::string("anchor survey failed: ") + error.what());
    return;
  }
  pairScores_ = result;
  order_ = result.anchorsByScore;
  settled_ = result.settledPairs;
  if (wholeLayout_) {
    buildWholeLayout(devices);
  } else {
    buildTriangle(devices);
  }
}

// Places every anchor in one solve, without the solver worker, so the survey ends within this
// call. Ranges are gathered for each unordered pair: 4 anchors give 6 pairs.
void AnchorSurvey::buildWholeLayout(const std::vector<AdminRecord>& devices) {
  if (order_.size() < 3) {
    fail("anchor survey ended: fewer than three anchors with ranges");
    return;
  }
  std::vector<PairRanges> pairs;
  for (std::size_t a = 0; a < order_.size(); ++a) {
    for (std::size_t b = a + 1; b < order_.size(); ++b) {
      PairRanges pair{static_cast<int>(a), static_cast<int>(b), {}};
      try {
        // Both directions of a pair are read into one list, since each anchor may hold its own
        // rows about the other. Values of zero or less are dropped, and the rest are scaled to
        // millimetres.
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
          for (std::int64_t value : ranges_.recentAnchorRanges(order_[from], order_[to]))
            if (value > 0) pair.ranges.push_back(static_cast<double>(value) * kMmPerRangingUnit);
        }
      } catch (const std::exception& error) {
        fail(std::string("anchor survey failed: ") + error.what());
        return;
      }
      // The scoring's settled distance stands in for a pair whose rows are gone.
      if (pair.ranges.empty()) {
        // The settled distance is added without the scale factor. A pair with neither ranges nor a
        // settled distance is still passed on, with an empty list.
        if (const SettledPair* settled = findSettledPair(settled_, order_[a], order_[b]);
            settled != nullptr && settled->avgDist > 0.0)
          pair.ranges.push_back(settled->avgDist);
      }
      pairs.push_back(std::move(pair));
    }
  }
  std::vector<double> heights;
  for (const std::string& id : order_) {
    const std::optional<double> height = heights_.anchorHeight(id);
    if (!height) {
      // Heights are used for all anchors or for none: one unknown height empties the list, so the
      // solver never gets a list that is shorter than the anchors but not empty.
      heights.clear();
      break;
    }
    heights.push_back(*height);
  }
  const std::optional<std::vector<Point2>> layout =
      solveWholeLayout(static_cast<int>(order_.size()), pairs, heights);
  if (!layout) {
    fail("anchor survey ended: the anchors' ranges do not span a plane");
    return;
  }
  addPlacements();
  for (std::size_t i = 0; i < order_.size(); ++i) {
    // The solved points come back in the order of order_, which addPlacements() has just copied
    // into placements_.
    Placement& placement = placements_[i];
    placement.position = (*layout)[i];
    placement.located = true;
    placement.index = static_cast<int>(i);
  }
  finish(devices);
}

// Fixes anchors 0 and 1 as the base, looks for a third that forms a good triangle with them, and
// hands any others to requestPlacement(). The base pair is not changed during the search, so
// without a distance between those two the survey fails.
void AnchorSurvey::buildTriangle(const std::vector<AdminRecord>& devices) {
  const auto& settled = settled_;
  if (order_.size() < 2) {
    fail("anchor survey ended: fewer than two anchors with ranges");
    return;
  }
  const SettledPair* base = findSettledPair(settled, order_[0], order_[1]);
  // The negated comparison refuses a not-a-number distance as well as zero and negative ones.
  if (base == nullptr || !(base->avgDist > 0.0)) {
    fail("anchor survey ended: no settled distance between " + order_[0] + " and " + order_[1]);
    return;
  }
  const double d01 = base->avgDist;
  if (order_.size() == 2) {
    fail("anchor survey ended: only two anchors");
    return;
  }

  // Triangle search: the first candidate for index 2 whose base angles are both at least 30°.
  std::optional<Candidate> found;
  std::optional<Candidate> bestShaped;
  std::size_t attempts = 0;
  // The candidate is always the anchor at order_[2]. A failed one is rotated to the back, so with
  // 5 anchors at most 3 are tried, and after the third rotation the order is the original one
  // again.
  for (;;) {
    diagnostics_.writeLine(formatIdList(order_));
    const SettledPair* p02 = findSettledPair(settled, order_[0], order_[2]);
    const SettledPair* p12 = findSettledPair(settled, order_[1], order_[2]);
    if (p02 != nullptr && p12 != nullptr) {
      Candidate candidate;
      candidate.id = order_[2];
      candidate.d02 = p02->avgDist;
      candidate.d12 = p12->avgDist;
      candidate.position = thirdAnchorCandidate(d01, candidate.d02, candidate.d12);
      // Two triples (x, y, distance to the candidate), one for each base anchor. They must be in
      // place before distanceTest() below, which reads them.
      coordinates_ = {kFirstAnchorCoordinate, kFirstAnchorCoordinate, candidate.d02, d01,
                      kFirstAnchorCoordinate, candidate.d12};
      const double x2 = candidate.position.x2;
      const double y2 = candidate.position.y2;
      diagnostics_.writeLine("third anchor test");
      // The four errors are only written out; the choice of the third anchor rests on the shape
      // test further down.
      for (Point2 variant : {Point2{x2, y2}, Point2{-x2, y2}, Point2{-x2, -y2}, Point2{x2, -y2}}) {
        diagnostics_.writeLine(std::to_string(distanceTest(variant).second));
      }
      // A candidate that is not finite is kept out of the shape comparison, where not-a-number
      // would make the ordering meaningless.
      const bool finite = std::isfinite(x2) && std::isfinite(y2);
      if (finite) {
        // Each ratio is the sine of a base angle, so 0.5 means 30 degrees. With y2 = 1800, d02 =
        // 4000 and d12 = 3000 the ratios are 0.45 and 0.6; the shape is 0.45 and the candidate
        // does not pass.
        candidate.shape = std::min(std::abs(y2) / candidate.d02, std::abs(y2) / candidate.d12);
        if (!bestShaped || candidate.shape > bestShaped->shape) bestShaped = candidate;
        if (isWellShapedTriangle(candidate.position, candidate.d02, candidate.d12)) {
          diagnostics_.writeLine("FOUND 3rd TRIANGLE");
          found = candidate;
          // Leaving before the rotation keeps the found anchor at order_[2], where the placement
          // code expects index 2.
          break;
        }
      }
    } else {
      diagnostics_.writeLine("third anchor test: no settled distance from " + order_[2] +
                             " to both base anchors");
    }
    std::rotate(order_.begin() + 2, order_.begin() + 3, order_.end());
    ++attempts;
    // The size is at least 3 here, so the subtraction cannot wrap and at least one candidate is
    // tried.
    if (order_.size() - 2 == attempts) {
      diagnostics_.writeLine("breaking loop");
      break;
    }
  }

  if (!found) {
    // Empty when no candidate had both distances and a finite position.
    if (!bestShaped) {
      fail("anchor survey ended: no third anchor with distances to both base anchors");
      return;
    }
    // No triangle passed: the best-shaped candidate takes index 2 with its own coordinates.
    found = bestShaped;
    auto at = std::find(order_.begin() + 2, order_.end(), found->id);
    // Moves only the chosen anchor to index 2 and keeps the others in order: A B C D E with E
    // chosen becomes A B E C D.
    std::rotate(order_.begin() + 2, at, at + 1);
    // coordinates_ still holds the distances of the last candidate tried, which may be another
    // anchor, so both triples are written again.
    coordinates_ = {kFirstAnchorCoordinate,
                    kFirstAnchorCoordinate,
                    found->d02,
                    d01,
                    kFirstAnchorCoordinate,
                    found->d12};
  }

  addPlacements();
  // Adds the third anchor's own triple. Its distance of 0.0 is a placeholder that
  // requestPlacement() overwrites for the next anchor to place.
  coordinates_.insert(coordinates_.end(), {found->position.x2, found->position.y2, 0.0});
  placements_[0].position = Point2{kFirstAnchorCoordinate, kFirstAnchorCoordinate};
  placements_[1].position = Point2{d01, kFirstAnchorCoordinate};
  placements_[2].position = Point2{found->position.x2, found->position.y2};
  for (int i = 0; i < 3; ++i) {
    placements_[static_cast<std::size_t>(i)].located = true;
    placements_[static_cast<std::size_t>(i)].index = i;
  }

  if (order_.size() > 3) {
    requestPlacement(3, devices);
  } else {
    finish(devices);
  }
}

// Prepares the distances for the anchor at `index` and asks the solver to place it. It also
// rewrites the distance in each triple of coordinates_, so handleReply() can later test the answer
// against the same anchors.
void AnchorSurvey::requestPlacement(int index, const std::vector<AdminRecord>& devices) {
  AnchorPlacementRequest request;
  request.start = std::chrono::system_clock::now();
  const std::string& placing = order_[static_cast<std::size_t>(index)];

  // Rejected anchors have no triple, so triples are counted apart from indexes. When index 5 is
  // placed and 3 was rejected, indexes 0, 1, 2 and 4 use triples 0 to 3, and the x of index 4 is
  // coordinates_[9].
  std::size_t triple = 0;
  for (int i = 0; i < index; ++i) {
    if (std::find(rejectedIndexes_.begin(), rejectedIndexes_.end(), i) != rejectedIndexes_.end()) {
      continue;
    }
    const SettledPair* pair =
        findSettledPair(settled_, placing, order_[static_cast<std::size_t>(i)]);
    // Not-a-number marks a missing distance. The triple stays in place so that later ones keep
    // their position, and knownTriples() leaves it out of the test.
    const double distance =
        pair != nullptr ? pair->avgDist : std::numeric_limits<double>::quiet_NaN();
    if (3 * triple + 2 < coordinates_.size()) {
      coordinates_[3 * triple + 2] = distance;
      // Positions and distances are added together, so the two lists in the request stay the same
      // length.
      if (pair != nullptr) {
        request.anchorPositions.push_back(
            {coordinates_[3 * triple], coordinates_[3 * triple + 1], kSurveyAnchorHeight});
        request.anchorDistances.push_back(distance);
      }
    }
    ++triple;
  }
  request.anchorIndex = index;
  request.wrongAnchorCount = 0;

  if (request.anchorDistances.size() < 3) {
    // Too few known distances to place it: rejected without asking the solver.
    diagnostics_.writeLine("WRONG ANCHOR POSITION");
    diagnostics_.writeLine(placing);
    rejectedIndexes_.push_back(index);
    rejectedIds_.push_back(placing);
    // This may call back into requestPlacement() for the next index. The index grows each time, so
    // the chain ends at the last anchor at the latest.
    placeNext(index, devices);
    return;
  }
  // Without a worker no reply could arrive, so the survey fails here instead of waiting in
  // Running.
  if (!solver_.connected()) {
    fail("anchor survey stalled: no solver worker to place " + placing);
    return;
  }
  // Control returns to the caller now; the survey continues when handleReply() receives the answer
  // carrying this id.
  awaited_ = solver_.send(std::move(request));
}

void AnchorSurvey::placeNext(int placedIndex, const std::vector<AdminRecord>& devices) {
  if (static_cast<std::size_t>(placedIndex) + 1 < order_.size()) {
    requestPlacement(placedIndex + 1, devices);
    return;
  }
  finish(devices);
}

// Takes the solver's answer for one anchor, tries its four mirror images and keeps the best if any
// is acceptable. Either way the survey then moves to the next anchor.
void AnchorSurvey::handleReply(const AnchorPlacementRequest& asked,
                               const AnchorPlacementReply& answer,
                               const std::vector<AdminRecord>& devices) {
  // Only the survey asks for anchors, one at a time; anything else is not a reply to it.
  if (located() || !awaited_ || answer.answers != *awaited_ || asked.id != *awaited_ ||
      asked.anchorIndex < 0 || static_cast<std::size_t>(asked.anchorIndex) >= order_.size()) {
    diagnostics_.writeLine("anchor reply ignored: the survey is not placing that anchor");
    return;
  }
  // Cleared before placeNext(), which may send a new request and store its id here; clearing later
  // would lose that id. It also makes a second copy of the same reply be ignored.
  awaited_.reset();
  const int index = asked.anchorIndex;
  const std::string anchorId = order_[static_cast<std::size_t>(index)];
  // A reply without a coordinate gives not-a-number, which makes all four trials unmeasurable and
  // so rejects the anchor.
  const double x = answer.result.size() > 0 ? answer.result[0] : std::nan("");
  const double y = answer.result.size() > 1 ? answer.result[1] : std::nan("");

  // The distances in coordinates_ are still those requestPlacement() wrote for this anchor, as
  // only one request is open at a time.
  const AnchorTrialOutcome outcome = chooseAnchorTrial(x, y, knownTriples(coordinates_));
  diagnostics_.writeLine(anchorId);
  diagnostics_.writeLine(
      formatList(outcome.errors, [](std::int64_t e) { return std::to_string(e); }));
  diagnostics_.writeLine(formatList(outcome.trials, formatPoint));
  diagnostics_.writeLine(std::to_string(outcome.chosenIndex));
  const Point2 chosen = outcome.chosen();
  diagnostics_.writeLine(formatPoint(chosen));

  // If any trial is acceptable the chosen one is too, since its error is the smallest.
  if (outcome.anyAcceptable) {
    // Only accepted anchors add a triple. This keeps the triple count in requestPlacement() in
    // step with rejectedIndexes_.
    coordinates_.insert(coordinates_.end(), {chosen.x, chosen.y, 0.0});
    if (static_cast<std::size_t>(index) < placements_.size()) {
      Placement& placement = placements_[static_cast<std::size_t>(index)];
      placement.position = chosen;
      placement.located = true;
      placement.index = index;
    }
  } else {
    diagnostics_.writeLine("WRONG ANCHOR POSITION");
    diagnostics_.writeLine(anchorId);
    rejectedIndexes_.push_back(index);
    rejectedIds_.push_back(anchorId);
  }
  placeNext(index, devices);
}

// Turns the working positions into the final frame and writes one parameter line per anchor. The
// frame follows id order, not the order of placing, so the origin need not be the survey's first
// anchor.
void AnchorSurvey::finish(const std::vector<AdminRecord>& devices) {
  diagnostics_.writeLine("all anchors finished");
  // Ids compare as text, so "A10" comes before "A2". From here on placements_[i] no longer matches
  // order_[i]; the index stored in each placement keeps that link.
  std::sort(placements_.begin(), placements_.end(),
            [](const Placement& a, const Placement& b) { return a.id < b.id; });
  if (placements_.size() < 2) return;

  const Point2 origin = placements_.front().position;
  for (Placement& p : placements_) {
    diagnostics_.writeLine(p.id);
    p.position = Point2{p.position.x - origin.x, p.position.y - origin.y};
  }
  // Read after the move, so it is the offset from the origin and gives the angle that puts this
  // anchor on the positive x axis.
  const Point2 second = placements_[1].position;
  diagnostics_.writeLine(formatPosition(second));
  const double theta = -std::atan2(second.y, second.x);
  for (Placement& p : placements_) p.position = rotatePoint(p.position, theta);

  for (std::size_t k = 1; k <= placements_.size(); ++k) {
    const Placement& p = placements_[k - 1];
    // Stays null when no device has this id, and the line is then written with zeros for its
    // device values.
    const AdminRecord* record = nullptr;
    for (const auto& candidate : devices) {
      if (candidate.deviceId == p.id) {
        record = &candidate;
        break;
      }
    }
    // The try is inside the loop, so a failed write costs only that anchor's line and the rest are
    // still attempted.
    try {
      // The first rows of this process's own table: a continued session's earlier rows keep
      // the parameter lines of their own survey.
      const std::int64_t id = lines_.firstIdOfThisProcess() + static_cast<std::int64_t>(k) - 1;
      // Anchors take consecutive rows in id order: with a first id of 41, three anchors go to rows
      // 41, 42 and 43. Rows are only updated here, so a count of 0 is reported.
      const std::int64_t changed =
          lines_.updateRowParams(id, anchorParameterLine(p.id, p.position, record));
      if (changed == 0) {
        diagnostics_.writeLine("anchor parameter line of " + p.id + " not written: no row " +
                               std::to_string(id) + " in the table yet");
      }
    } catch (const std::exception& error) {
      diagnostics_.writeLine("anchor parameter line not written: " + std::string(error.what()));
    }
  }
  // Set last, once the positions are final. Lines that could not be written do not prevent it,
  // because the layout itself is complete.
  state_ = State::Located;
}

}  // namespace velk
