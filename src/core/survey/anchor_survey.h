#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/point2.h"
#include "core/model/surveyed_layout.h"
#include "core/ports/anchor_range_reader.h"
#include "core/ports/layout_writer.h"
#include "core/protocol/packets.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/ordered_map.h"
#include "core/site/installation_heights.h"
#include "core/solver/solver_channel.h"
#include "core/solver/worker_messages.h"
#include "core/survey/sorted_anchors.h"
#include "core/survey/survey_result.h"

namespace velk {

// The anchor survey: scores the anchor pairs from the stored anchor-to-anchor ranges, builds the
// first triangle, has the solver place every further anchor, then moves the layout into its final
// frame and writes each anchor's parameter line (reading the ranges through `ranges`, writing
// the lines through `lines`). Its state changes only through start(), the
// solver's replies and reset(), which readies it for another run.
class AnchorSurvey {
 public:
  enum class State { NotStarted, Running, Located, Failed };

  AnchorSurvey(AnchorRangeReader& ranges, LayoutWriter& lines, DiagnosticOutput& diagnostics,
               SolverChannel& solver);

  // From now on, start() lays out all anchors at once from every pair's ranges
  // (solveWholeLayout) instead of placing one anchor after another; the scoring, the final frame
  // and the parameter lines stay the same.
  void surveyWholeLayout(bool whole) { wholeLayout_ = whole; }
  bool surveysWholeLayout() const { return wholeLayout_; }
  // The anchors' mounting heights, for the whole-layout survey: when every anchor has one, the
  // anchor-to-anchor ranges are solved as distances in space.
  void useAnchorHeights(InstallationHeights heights) { heights_ = std::move(heights); }

  // Starts the survey. The pair scoring removes every non-anchor record from `devices`.
  void start(std::vector<AdminRecord>& devices);
  // The solver's answer to the placement request `asked` (the one the reply names). `devices`
  // gives the anchors' parameter lines when this reply finishes the survey. A reply to any request
  // but the one the survey awaits is ignored with a line.
  void handleReply(const AnchorPlacementRequest& asked, const AnchorPlacementReply& answer,
                   const std::vector<AdminRecord>& devices);
  // Forgets everything the last run found (scores, order, placements, rejections, its end), so
  // that start() surveys afresh from the table as it is then. A reply still on its way to an
  // abandoned run then answers nothing the survey awaits.
  void reset();

  State state() const { return state_; }
  bool located() const { return state_ == State::Located; }
  // The diagnostic line that ended a failed survey.
  const std::string& failure() const { return failure_; }
  // The pair scores of the last scoring; absent before it (or when it failed).
  const std::optional<SortedAnchorsResult>& pairScores() const { return pairScores_; }
  // The anchors in the survey's order (the score order, with the triangle's third anchor moved
  // to index 2).
  const std::vector<std::string>& order() const { return order_; }
  // Anchors the survey could not place, in the order it gave up on them.
  const std::vector<std::string>& rejected() const { return rejectedIds_; }
  // Every anchor placed so far, in the survey's own frame (anchor 0 at the origin, anchor 1 on
  // the x axis), in the survey's order.
  std::vector<LocatedAnchor> placedSoFar() const;
  // The final layout, once located.
  std::optional<SurveyedLayout> layout() const;

 private:
  // One ranked anchor as the survey knows it.
  struct Placement {
    std::string id;
    Point2 position{0.0, 0.0};
    bool located = false;
    int index = 0;
  };

  void fail(const std::string& line);
  void addPlacements();
  void buildTriangle(const std::vector<AdminRecord>& devices);
  void buildWholeLayout(const std::vector<AdminRecord>& devices);
  void requestPlacement(int index, const std::vector<AdminRecord>& devices);
  void placeNext(int placedIndex, const std::vector<AdminRecord>& devices);
  void finish(const std::vector<AdminRecord>& devices);
  std::pair<bool, std::int64_t> distanceTest(Point2 point) const;

  AnchorRangeReader& ranges_;
  LayoutWriter& lines_;
  DiagnosticOutput& diagnostics_;
  SolverChannel& solver_;
  SortedAnchors scoring_{22};
  bool wholeLayout_ = false;
  InstallationHeights heights_;

  State state_ = State::NotStarted;
  std::string failure_;
  std::optional<SortedAnchorsResult> pairScores_;
  std::vector<std::string> order_;
  std::vector<Placement> placements_;
  // One triple (x, y, d) per located anchor, d being its distance to the anchor being placed:
  // what the geometry's distance test takes.
  std::vector<double> coordinates_;
  OrderedMap<std::string, SettledPair> settled_;
  std::vector<int> rejectedIndexes_;
  std::vector<std::string> rejectedIds_;
  std::optional<RequestId> awaited_;  // the one placement request the survey has out
};

}  // namespace velk
