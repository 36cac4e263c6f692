#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/smoothing/visit_memo.h"

namespace velk {

// One tag's catch-up visits going round. Between two changes of its window, a tag's catch-up
// visits that write nothing step its state round the same few states (a step over a cycle
// without rows, then a fit that takes it back), and a visit is a function of the state it starts
// from (see VisitKey). Once a visit starts where an earlier one of the same run of visits
// started, every later visit repeats the round: the state after any number of them follows
// without making them. A pass can then leave the tag out, as long as nothing but catch-up
// passes happens to it meanwhile.
class CatchUpRound {
 public:
  // What a catch-up visit changes of a tag.
  struct State {
    std::int64_t lastSmoothedCycle = 0;
    std::optional<std::array<double, 2>> lastSmoothed;
  };

  // A catch-up visit that wrote nothing started from `from` and left `to`, from which the next
  // one starts as `next`. True when the visits now go round: `next` is where an earlier visit of
  // this run started.
  bool follow(const VisitKey& from, const State& to, const VisitKey& next) {
    if (!started_) {
      start_ = from;
      started_ = true;
      steps_.clear();
    }
    steps_.push_back(to);
    if (next == start_) return true;
    // A run that has not come round within a few visits starts again from here, so that a run
    // that only joins a round after some visits still finds it.
    if (steps_.size() >= kLongestRound) started_ = false;
    return false;
  }

  // The tag goes round from now, when `passes` catch-up passes were counted: its state is the one
  // the last visit followed left.
  void goRound(std::uint64_t passes) {
    roundFrom_ = passes;
    phase_ = steps_.size() - 1;
    found_ = true;
  }
  // Something else than a catch-up visit is about to happen to the tag (its state is made whole
  // first): the round is kept, for rejoin().
  void pause() { roundFrom_.reset(); }
  // After a visit that wrote nothing left the tag's state in `now`, from the same window: when
  // `now` starts the visits one of the round's states starts (see VisitKey), the tag goes round
  // again from there. False (forgetting the round) otherwise.
  bool rejoin(const State& now, std::uint64_t passes) {
    for (std::size_t step = 0; found_ && step < steps_.size(); ++step) {
      if (!sameStart(steps_[step], now)) continue;
      roundFrom_ = passes;
      phase_ = step;
      return true;
    }
    forget();
    return false;
  }
  bool goingRound() const { return roundFrom_.has_value(); }
  // The state once the catch-up passes counted `passes` have been made, or nullptr when none
  // was made since the tag went round. Only while going round.
  const State* stateAfter(std::uint64_t passes) const {
    const std::uint64_t made = passes - *roundFrom_;
    if (made == 0) return nullptr;
    return &steps_[static_cast<std::size_t>((phase_ + made) % steps_.size())];
  }
  // Anything else happened to the tag: the run so far says nothing of its next visits.
  void forget() {
    started_ = false;
    steps_.clear();
    roundFrom_.reset();
    found_ = false;
  }

 private:
  static constexpr std::size_t kLongestRound = 8;
  // Whether visits from the two states have equal keys (the doubles compared as VisitKey does).
  static bool sameStart(const State& a, const State& b) {
    if (a.lastSmoothedCycle != b.lastSmoothedCycle) return false;
    if (a.lastSmoothed.has_value() != b.lastSmoothed.has_value()) return false;
    return !a.lastSmoothed || ((*a.lastSmoothed)[0] == (*b.lastSmoothed)[0] &&
                               (*a.lastSmoothed)[1] == (*b.lastSmoothed)[1]);
  }

  // Where the first visit of the run started, once a run started (a plain value beside a flag:
  // an optional key here draws the compiler's false "may be used uninitialized").
  VisitKey start_;
  bool started_ = false;
  std::vector<State> steps_;  // what each visit of the run left, in order
  std::optional<std::uint64_t> roundFrom_;
  std::size_t phase_ = 0;  // the step whose state the tag was in when it went round
  bool found_ = false;     // the steps are a round (not a run that has not come round yet)
};

}  // namespace velk
