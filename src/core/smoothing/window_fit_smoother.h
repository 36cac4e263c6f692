#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ports/smoothed_track_writer.h"
#include "core/ports/smoothing_window_source.h"
#include "core/runtime/diagnostics.h"
#include "core/smoothing/catch_up_round.h"
#include "core/smoothing/cycle_fit.h"
#include "core/smoothing/slope_lists.h"
#include "core/smoothing/smoothing_window.h"
#include "core/smoothing/track_smoother.h"
#include "core/smoothing/visit_memo.h"

namespace velk {

// The smoother of the table: for each tag, a quadratic fit through the raw positions of a window
// of ten cycles, evaluated at the sixteen periods of one target cycle, joined onto the cycle
// before it. A steady-state pass smooths a tag's next cycle once three cycles with positions lie
// on both sides of it; the catch-up pass does not wait for the later ones. Reads each window
// from `windows` (which keeps the rows) and writes x, y through `track`.
class WindowFitSmoother final : public TrackSmoother {
 public:
  // Called after each smoothed cycle is written to the table.
  using CycleWritten =
      std::function<void(const std::string& tagId, std::int64_t cycleId, const SmoothedCycle& fit)>;

  WindowFitSmoother(SmoothingWindowSource& windows, SmoothedTrackWriter& track,
                    DiagnosticOutput& diagnostics, CycleWritten onCycleWritten = {});

  void onRawPositionAccepted(const std::string& tagId, std::int64_t cycleId) override;
  void onRawPositionStored(const StoredRawPosition& position) override;
  void smooth() override;
  void catchUp() override;
  std::vector<TrackSnapshot> tracks() const override;

 private:
  // Smoothing state of one tag, with its window and its recent fits.
  struct TagTrack {
    std::string tagId;
    SmoothingWindowSource::FollowedTag followed = 0;  // the tag as the window source knows it
    std::int64_t lastRawCycle = 0;
    std::optional<std::array<double, 2>> lastSmoothed;  // the last smoothed x, y
    std::int64_t lastSmoothedCycle = 0;
    std::int64_t misses = 0;  // steady-state visits that could not fit
    DerivedWindow window;
    FitMemo fits;
    // The trend of the window content numbered trendContent (0: none yet).
    std::uint64_t trendContent = 0;
    std::optional<WindowTrend> trend;
    SlopeLists slopes;  // follows the window's points from one trend to the next
    VisitMemo visits;   // recent visits that wrote nothing (only without trace lines)
    // The source's windows revision and the last solved cycle for which `window` is the one the
    // source keeps: asking for it again would change nothing, so it is not asked for.
    std::optional<std::pair<std::uint64_t, std::int64_t>> keptFor;
    CatchUpRound round;  // the catch-up visits of the pass under way, once they go round
    std::optional<std::uint64_t> roundContent;  // the window content the round was found on
  };

  // One visit, as visit() makes it or as a remembered one left it.
  struct VisitDone {
    bool reachedMissCheck = false;  // whether it went on to look at the tag's misses
    std::optional<VisitKey> key;    // where it started, when its window was the kept one
  };

  TagTrack* find(const std::string& tagId);
  // The tag's window for the last solved cycle; nullptr (with a diagnostic line) when the table
  // cannot be read.
  const SmoothingWindow* windowOf(TagTrack& track, std::int64_t last);
  // The steady-state pass (catchUp false) and the catch-up pass (catchUp true) differ only in
  // what a visit needs before it fits, and in what it does when it cannot.
  void runPass(bool catchUp);
  // One visit of a pass to a tag, taken from the tag's remembered visits when it starts from one.
  VisitDone visitOnce(TagTrack& state, bool catchUp);
  // A catch-up pass's visit to a tag, which finds out whether the tag's visits go round.
  void catchUpVisit(TagTrack& state);
  // The state the catch-up passes left out of a tag going round would have left it in; the
  // round is kept for rejoinRound() or forgotten.
  void settle(TagTrack& state, bool keepRound = false);
  // After a steady-state visit: the tag goes round again when the visit left it in a state of
  // its round.
  void rejoinRound(TagTrack& state, const VisitDone& steady);
  VisitKey keyOf(const TagTrack& state, bool catchUp, std::uint64_t content) const;
  // One visit of a pass to a tag; true when it went on to look at the tag's misses.
  bool visit(TagTrack& state, bool catchUp);
  void fitAndWrite(TagTrack& track, const SmoothingWindow& window, std::int64_t targetCycle,
                   double startTime);

  SmoothingWindowSource& windows_;
  SmoothedTrackWriter& track_;
  DiagnosticOutput& diagnostics_;
  CycleWritten onCycleWritten_;
  std::deque<TagTrack> tracks_;  // in the order of each tag's first raw position; never moved
  std::unordered_map<std::string, std::size_t> trackIndex_;
  std::int64_t lastSolvedCycle_ = 0;  // the cycle of the latest stored raw position
  std::uint64_t nextContent_ = 0;     // numbers the windows' contents
  bool wrote_ = false;                // the visit under way wrote (or tried to write) the table
  bool spoke_ = false;                // the visit under way wrote a diagnostic line
  // The source's windows revision when the pass under way started.
  std::uint64_t passRevision_ = 0;
  std::uint64_t catchUpPasses_ = 0;  // catch-up passes started so far
  int passDepth_ = 0;                // passes under way (a steady-state pass runs catch-up ones)
};

}  // namespace velk
