#include "core/positioning/robust_tag_positioning.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <utility>

#include "core/model/slot_period.h"
#include "core/model/truncation.h"
#include "core/positioning/tag_hearings.h"
#include "core/protocol/protocol_constants.h"

namespace velk {
namespace {

constexpr std::size_t kMinAnchors = 3;
constexpr double kTagAnchorHeight = 700.0;  // the z stored with a position, as the solver's
constexpr double kCycleMs = 80.0;           // the period time's axis: 16 periods of 5
constexpr double kPeriodMs = 5.0;
constexpr double kCycleIdPeriod = 65536.0;
// The spread of a slot position over a handful of anchors, as the track filter takes it.
constexpr double kSlotSigmaMm = 25.0;
constexpr double kNominalNoiseMm = 20.0;  // the ranging noise kSlotSigmaMm is for
// A fix fits its ranges closely when their squared residuals average no more than this, in
// units of their noise (fitScore).
constexpr double kCloseFitScore = 2.5;

// The track keeps its prediction through a silence of up to two seconds (its covariance growing
// all the while): when most of a tag's anchors are blocked at once its slots get no position,
// and the anchors still blocked when the first positions come back must not be believed for
// want of a prediction. One second was too short for the blockages of a person standing by.
MotionFilter::Settings trackSettings() {
  MotionFilter::Settings settings;
  settings.maxGapMs = 2000.0;
  settings.refusalsBeforeRestart = 0;  // only a firm fix restarts it (solve)
  return settings;
}

// Refused positions in a row, each firm on its ranges alone, after which the track is taken to
// have lost the tag and starts again from the last of them.
constexpr int kFirmRefusalsBeforeRestart = 8;
// How far a slot's fix may lie from where its ranges alone put it and still count as firm.
constexpr double kFirmAgreementMm = 100.0;

// Where the ranges alone put the tag firmly, without any track: every anchor but one agrees on
// it (at least four of them) and no other place far off fits about as well (solveRobustFix
// without a prior), links known blocked included, since their marks were learnt from the track
// that is in doubt. Four of six anchors blocked for seconds fit a wrong place as well as the
// two clean ones and the track's prediction fit the true one, so such a place must not restart
// a track; three blocked ones can hold a track at a wrong place, their marks learnt there
// leaving the clean links out, until the ranges say firmly where the tag is.
std::optional<RobustFix> firmFixOf(std::vector<AnchorRange> ranges) {
  const int needed = std::max(4, static_cast<int>(ranges.size()) - 1);
  if (static_cast<int>(ranges.size()) < needed) return std::nullopt;
  for (AnchorRange& r : ranges) r.suspect = false;
  std::optional<RobustFix> alone = solveRobustFix(ranges, std::nullopt);
  if (!alone || alone->anchorsUsed < needed) return std::nullopt;
  return alone;
}

}  // namespace

RobustTagPositioning::RobustTagPositioning(RawPositionWriter& positions,
                                           DiagnosticOutput& diagnostics, PositioningEvents& events,
                                           InstallationHeights heights)
    : store_(positions), diagnostics_(diagnostics), events_(events), heights_(std::move(heights)) {}

std::vector<std::string> RobustTagPositioning::estimateNotes() const {
  std::vector<std::string> notes;
  for (const auto& [tagId, estimate] : heightEstimates_) {
    if (!estimate.settled()) continue;
    const auto mm = static_cast<long long>(std::llround(std::abs(estimate.heightMm()) / 10.0) * 10);
    if (estimate.belowOnly()) {
      notes.push_back("tag " + tagId + " is carried about " + std::to_string(mm) +
                      " mm below the anchors (estimated from its ranges)");
    } else {
      notes.push_back(
          "tag " + tagId + " is carried about " +
          std::to_string(static_cast<long long>(std::llround(estimate.heightMm() / 10.0) * 10)) +
          " mm high (estimated from its ranges)");
    }
  }
  return notes;
}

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
      work.anchorHeightsKnown = true;
      for (const auto& [anchor, tofs] : heardBy) {
        if (slot >= tofs->size()) continue;
        work.ranges.push_back(AnchorRange{anchor->x, anchor->y, (*tofs)[slot] * kMmPerRangingUnit});
        work.anchorIds.push_back(anchor->id);
        const std::optional<double> height = heights_.anchorHeight(anchor->id);
        work.anchorHeights.push_back(height.value_or(0.0));
        if (!height) work.anchorHeightsKnown = false;
      }
      // Anchors of unknown heights count as level: heights known for some only would tilt them.
      if (!work.anchorHeightsKnown)
        std::fill(work.anchorHeights.begin(), work.anchorHeights.end(), 0.0);
      if (work.ranges.size() >= kMinAnchors) pending_.push_back(std::move(work));
    }
  }
}

bool RobustTagPositioning::afterCycleStored() {
  if (pending_.empty()) return false;
  std::vector<Slot> work;
  work.swap(pending_);
  for (Slot& slot : work) solve(slot);
  return true;
}

double RobustTagPositioning::slotTimeMs(const Track& track, std::int64_t cycleId, int slot) {
  double step = std::fmod(static_cast<double>(cycleId - track.lastCycleId), kCycleIdPeriod);
  if (step >= kCycleIdPeriod / 2) step -= kCycleIdPeriod;
  if (step < -kCycleIdPeriod / 2) step += kCycleIdPeriod;
  return (track.cycleIndex + step) * kCycleMs + static_cast<double>(slotPeriod(slot)) * kPeriodMs;
}

namespace {

// Each range's vertical offset for a tag at `tagHeightMm`.
void setTagHeight(std::vector<AnchorRange>& ranges, const std::vector<double>& anchorHeights,
                  double tagHeightMm) {
  for (std::size_t i = 0; i < ranges.size(); ++i) ranges[i].dz = anchorHeights[i] - tagHeightMm;
}

// How well a fix explains its slot's ranges: each range's squared residual in units of its own
// noise, a range it leaves out or misses by more than three standard deviations costing nine.
// A wrong height with a shifted place can bring a blocked range inside the consistency gate,
// every range then agreeing loosely; this score still prefers the true height, where all but
// the blocked range agree closely.
double fitScore(const std::vector<AnchorRange>& ranges, const RobustFix& fix) {
  double score = 0.0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const double sigma = ranges[i].sigmaMm > 0.0 ? ranges[i].sigmaMm : 20.0;
    const double u = fix.residuals[i] / sigma;
    score += fix.used[i] ? std::min(u * u, 9.0) : 9.0;
  }
  return score;
}

// A fix fit to teach a height: every range agrees with it, and closely, as ranges of their noise
// do (a loose agreement is a wrong height that took a blocked range in).
bool cleanFit(const std::vector<AnchorRange>& ranges, const std::optional<RobustFix>& fix) {
  if (!fix || fix->anchorsUsed != static_cast<int>(ranges.size())) return false;
  return fitScore(ranges, *fix) <= kCloseFitScore * static_cast<double>(ranges.size());
}

}  // namespace

std::optional<RobustFix> RobustTagPositioning::solveEstimatingHeight(
    Slot& slot, const std::optional<PositionPrior>& prior, double timeMs) {
  if (!heightEstimates_.contains(slot.tagId))
    heightEstimates_.set(slot.tagId, TagHeightEstimate(!slot.anchorHeightsKnown));
  TagHeightEstimate& estimate = *heightEstimates_.find(slot.tagId);
  const auto clean = [&slot](const std::optional<RobustFix>& f) {
    return cleanFit(slot.ranges, f);
  };
  // The heights people carry tags at, tried one after another: at a wrong one every range reads
  // long or short by the offset, and fewer agree. The best clean fix, and where.
  const auto tryAll = [&]() -> std::pair<std::optional<RobustFix>, double> {
    double reference = 0.0;
    for (double h : slot.anchorHeights) reference += h;
    reference /= static_cast<double>(slot.anchorHeights.size());
    std::optional<RobustFix> best;
    double at = 0.0;
    double bestScore = 0.0;
    for (double height : estimate.candidateHeights(reference)) {
      setTagHeight(slot.ranges, slot.anchorHeights, height);
      std::optional<RobustFix> trial = solveRobustFix(slot.ranges, prior);
      if (!trial) continue;
      const double score = fitScore(slot.ranges, *trial);
      if (!best || score < bestScore) {
        best = std::move(trial);
        at = height;
        bestScore = score;
      }
    }
    // The best height, when its fix fits closely enough to tell one (a blocked range left out
    // does not spoil it).
    if (!best || best->anchorsUsed < 4 ||
        bestScore > kCloseFitScore * static_cast<double>(slot.ranges.size()))
      return {std::nullopt, 0.0};
    return {best, at};
  };

  if (estimate.settled()) {
    if (estimate.checkDue()) {
      const auto [best, at] = tryAll();
      estimate.addCheck(best ? std::optional<double>(at) : std::nullopt);
    }
    // The position always comes from the estimate's own height, and only its clean fixes teach
    // the estimate: a blocked range can agree at a wrong height.
    setTagHeight(slot.ranges, slot.anchorHeights, estimate.heightMm());
    std::optional<RobustFix> fix = solveRobustFix(slot.ranges, prior);
    if (clean(fix))
      estimate.addSlot(slot.ranges, *fix, slot.anchorHeights, estimate.heightMm(), timeMs);
    return fix;
  }
  // While the height is first learnt, a slot is positioned at the median of the trial heights
  // so far, never at its own best trial height: a single trial height that fitted loosely
  // would put the tag where it is not, and the track would follow it there.
  // Relearning, the old estimate positions the slot meanwhile.
  auto [best, at] = tryAll();
  if (best) estimate.addTrial(at, timeMs);
  if (estimate.relearning() || estimate.settled()) {
    setTagHeight(slot.ranges, slot.anchorHeights, estimate.heightMm());
    return solveRobustFix(slot.ranges, prior);
  }
  const std::optional<double> sofar = estimate.trialMedian();
  if (!sofar) return std::nullopt;
  setTagHeight(slot.ranges, slot.anchorHeights, *sofar);
  return solveRobustFix(slot.ranges, prior);
}

void RobustTagPositioning::solve(Slot& slot) {
  // A slot position's spread follows the installation's noise.
  const double slotSigma = kSlotSigmaMm * noise_.typicalMm() / kNominalNoiseMm;
  for (std::size_t i = 0; i < slot.ranges.size(); ++i)
    slot.ranges[i].sigmaMm = noise_.sigmaOf(slot.anchorIds[i]);
  auto known = tracks_.find(slot.tagId);
  std::optional<PositionPrior> prior;
  double timeMs = static_cast<double>(slotPeriod(slot.slot)) * kPeriodMs;
  if (known != tracks_.end()) {
    timeMs = slotTimeMs(known->second, slot.cycleId, slot.slot);
    // A track started by one fix is not yet a track: the next fix is found from the ranges
    // alone, and starts it for good only where it lands inside its gate.
    const auto expected = known->second.filter.expectedAt(timeMs, slotSigma);
    if (expected && !known->second.tentative) {
      prior =
          PositionPrior{expected->position(0), expected->position(1), expected->covariance(0, 0),
                        expected->covariance(0, 1), expected->covariance(1, 1)};
    }
  }

  blockage_.mark(slot.tagId, slot.anchorIds, slot.ranges, timeMs);

  std::optional<RobustFix> fix;
  const std::optional<double> tagHeight = heights_.tagHeight(slot.tagId);
  if (slot.anchorHeightsKnown && tagHeight) {
    setTagHeight(slot.ranges, slot.anchorHeights, *tagHeight);
    fix = solveRobustFix(slot.ranges, prior);
  } else {
    fix = solveEstimatingHeight(slot, prior, timeMs);
  }
  // A fix that leaves two or more anchors out may be the track's own mistake: where the ranges
  // alone put the tag firmly elsewhere, that place is offered to the track instead (which
  // refuses it until it has been told often enough).
  bool firm = false;
  const auto n = static_cast<int>(slot.ranges.size());
  if (!fix || fix->anchorsUsed < n - 1) {
    if (std::optional<RobustFix> alone = firmFixOf(slot.ranges)) {
      firm = true;
      if (!fix || std::hypot(alone->x - fix->x, alone->y - fix->y) > kFirmAgreementMm)
        fix = std::move(alone);
    }
  } else {
    firm = fix->anchorsUsed >= 4;
  }
  if (!fix) return;
  noise_.addSlot(slot.anchorIds, *fix);

  // Follow the tag: the filter refuses a position its motion cannot explain (and starts again
  // only from a run of firm ones), so that one slot's wrong choice does not become the next
  // slot's prior.
  if (known == tracks_.end()) {
    Track fresh;
    fresh.filter = MotionFilter(trackSettings());
    known = tracks_.emplace(slot.tagId, std::move(fresh)).first;
  }
  Track& track = known->second;
  bool followed = track.filter.update(timeMs, fix->x, fix->y, slotSigma);
  bool confirmed = true;
  if (followed) {
    track.firmRefusals = 0;
    // A track that starts (the first fix, or one after a long silence) from a single fix holds
    // its position back until the next fix agrees with it: a start from a place blocked links
    // agree on would otherwise stand, and refuse the true positions after it. A start that is
    // not confirmed is dropped.
    const bool started = track.filter.epochs().size() == 1;
    confirmed = !started;
    track.tentative = started;
  } else if (track.tentative) {
    // The fix that started it is not confirmed: this one starts it again.
    track.filter.restart(timeMs, fix->x, fix->y, slotSigma);
    followed = true;
    confirmed = false;
  } else if (firm && ++track.firmRefusals >= kFirmRefusalsBeforeRestart) {
    // The ranges keep placing the tag firmly where the track cannot follow: the track, not
    // they, went wrong.
    track.filter.restart(timeMs, fix->x, fix->y, slotSigma);
    track.firmRefusals = 0;
    followed = true;
  }
  track.cycleIndex =
      std::round((timeMs - static_cast<double>(slotPeriod(slot.slot)) * kPeriodMs) / kCycleMs);
  track.lastCycleId = slot.cycleId;
  // A position the track refuses is no position either: the ranges that placed it there are
  // the blocked ones the track has seen through.
  if (!followed) return;
  if (!confirmed) {
    track.held = HeldFix{slot, *fix};
    return;
  }
  // What the links read at a position the track took tells which of them are blocked.
  {
    const RobustFixSettings bounds;
    std::vector<double> inlier(slot.ranges.size());
    for (std::size_t i = 0; i < slot.ranges.size(); ++i)
      inlier[i] = bounds.inlierMm * slot.ranges[i].sigmaMm / bounds.rangeSigmaMm;
    blockage_.learn(slot.tagId, slot.anchorIds, *fix, inlier, timeMs);
  }

  if (track.held) {
    // The fix that started the track, confirmed by this one: stored first, in time order.
    const HeldFix held = std::move(*track.held);
    track.held.reset();
    store(held.slot, held.fix);
  }
  store(slot, *fix);
}

void RobustTagPositioning::store(const Slot& slot, const RobustFix& fix) {
  std::vector<std::string> used;
  for (std::size_t i = 0; i < slot.anchorIds.size(); ++i)
    if (fix.used[i]) used.push_back(slot.anchorIds[i]);

  positions_.set(slot.tagId, TagPosition{slot.tagId, fix.x, fix.y, slot.cycleId});
  events_.onRawPositionAccepted(slot.tagId, slot.cycleId);
  try {
    if (!store_.writeRawPosition(slot.cycleId, slot.tagId, {Point2{fix.x, fix.y}}, kTagAnchorHeight,
                                 slot.slot)) {
      events_.onRawPositionLost(slot.tagId);
      return;
    }
    events_.onRawPositionStored(StoredRawPosition{slot.tagId, slot.cycleId, slotPeriod(slot.slot),
                                                  truncateToInt64(fix.x), truncateToInt64(fix.y),
                                                  truncateToInt64(kTagAnchorHeight),
                                                  std::move(used), fix.rmsResidual});
  } catch (const std::exception& error) {
    events_.onRawPositionLost(slot.tagId);
    diagnostics_.writeLine("tag position not stored for " + slot.tagId + " in cycle " +
                           std::to_string(slot.cycleId) + ": " + error.what());
  }
}

}  // namespace velk
