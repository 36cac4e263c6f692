#include "core/pipeline/pipeline.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <limits>
#include <utility>

#include "core/model/truncation.h"
#include "core/positioning/robust_tag_positioning.h"
#include "core/smoothing/motion_filter_smoother.h"
#include "core/smoothing/window_fit_smoother.h"
#include "core/solver/solver_worker.h"

namespace velk {
namespace {

// The session records which mode made the run's positions.
StoreLocation runInMode(StoreLocation location, PositioningMode mode,
                        const InstallationHeights& heights) {
  location.run.positioning = std::string(positioningModeName(mode));
  if (!heights.empty()) location.run.heights = heightsJson(heights);
  return location;
}

}  // namespace

Pipeline::Pipeline(EventLoop& loop, DiagnosticOutput& diagnostics,
                   std::shared_ptr<DataBufferManager> buffer, SolverMode mode,
                   StoreLocation location, PositioningMode positioning, InstallationHeights heights,
                   std::size_t solverThreads)
    : loop_(loop),
      diagnostics_(diagnostics),
      positioningMode_(positioning),
      heights_(std::move(heights)),
      buffer_(buffer ? std::move(buffer) : std::make_shared<DataBufferManager>()),
      store_(diagnostics, runInMode(std::move(location), positioning, heights_)),
      assembly_(store_, diagnostics, [this](const CommittedCycle& cycle) { commitCycle(cycle); }),
      survey_(store_, store_, diagnostics, solver_),
      positioning_(makePositioning()),
      smoother_(makeSmoother()) {
  survey_.surveyWholeLayout(positioningMode_ == PositioningMode::Robust);
  // Only the whole-layout survey takes heights; the specified one never reads them.
  survey_.useAnchorHeights(heights_);
  // A session file that cannot be used is found before anything is received.
  if (store_.sessionFile()) store_.open();
  startWorker(mode, solverThreads);
}

std::unique_ptr<PositioningStage> Pipeline::makePositioning() {
  if (positioningMode_ == PositioningMode::Robust) {
    return std::make_unique<RobustTagPositioning>(store_, diagnostics_,
                                                  static_cast<PositioningEvents&>(*this), heights_);
  }
  return std::make_unique<TagPositioning>(store_, diagnostics_, solver_,
                                          static_cast<PositioningEvents&>(*this));
}

std::unique_ptr<TrackSmoother> Pipeline::makeSmoother() {
  if (positioningMode_ == PositioningMode::Robust) {
    return std::make_unique<MotionFilterSmoother>(
        store_, [this](const std::string& tagId, std::int64_t cycleId, const SmoothedCycle& fit) {
          publishTrackCycle(tagId, cycleId, fit);
        });
  }
  return std::make_unique<WindowFitSmoother>(
      store_, store_, diagnostics_,
      [this](const std::string& tagId, std::int64_t cycleId, const SmoothedCycle& fit) {
        publishTrackCycle(tagId, cycleId, fit);
      });
}

Pipeline::~Pipeline() {
  // The worker thread goes first, so that no reply is posted for a pipeline that is gone.
  worker_.reset();
}

void Pipeline::startWorker(SolverMode mode, std::size_t threads) {
  if (mode == SolverMode::None) return;
  auto workerMode =
      mode == SolverMode::Threaded ? SolverWorker::Mode::Threaded : SolverWorker::Mode::Inline;
  worker_ = std::make_unique<SolverWorker>(
      workerMode, loop_, [this](WorkerMessage message) { handleWorkerMessage(std::move(message)); },
      diagnostics_, SolverWorker::Clock{}, threads);
}

SolveTally Pipeline::solveTally() const {
  return worker_ ? worker_->tally() : SolveTally{};
}

std::int64_t Pipeline::nowMicros() const {
  return loop_.now().count();
}

FramePassStats Pipeline::runFramePass(FramePassPart part) {
  return velk::runFramePass(*buffer_, *this, diagnostics_, part);
}

void Pipeline::addSink(OutputSink* sink) {
  if (sink != nullptr && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end())
    sinks_.push_back(sink);
}

void Pipeline::removeSink(OutputSink* sink) {
  std::erase(sinks_, sink);
}

void Pipeline::watchZones(ZoneWatching watching) {
  assert(!zones_ && "the zones are watched once");
  zones_ = std::make_unique<ZoneMonitor>(
      std::move(watching.zones),
      [this, wallOrigin = watching.wallOriginMicros](const ZoneEvent& crossing) {
        publishZoneCrossing(zoneCrossingEvent(
            crossing,
            wallOrigin ? std::optional(*wallOrigin + crossing.timeMicros) : std::nullopt));
      },
      &store_);
  if (watching.zonesOfLayout) zones_->followLayouts(std::move(watching.zonesOfLayout));
  addSink(zones_.get());
}

void Pipeline::setZones(std::vector<Zone> zones) {
  assert(zones_ && "zones are set on a pipeline that watches them");
  if (zones_) zones_->setZones(std::move(zones));
}

void Pipeline::publishZoneCrossing(const ZoneCrossingEvent& event) {
  for (OutputSink* sink : sinks_)
    if (sink != zones_.get()) sink->onZoneCrossing(event);
}

std::size_t Pipeline::dropOpenCycle() {
  publishHeldTracks();  // no commit may come for a while
  openCycleTime_.reset();
  return assembly_.dropOpenCycle();
}

PipelineStatus Pipeline::status() const {
  PipelineStatus status;
  status.surveyDueMicros = surveyDueMicros_;
  status.surveysStarted = surveysStarted_;
  status.framesPassed = framesPassed_;
  status.rowsStored = rowsStored_;
  status.nowMicros = nowMicros();
  if (const std::optional<WriteStop>& stop = store_.writeStop()) {
    status.notSaving = stop->reason;
    status.notSavingDetail = stop->detail;
  }
  status.cyclesSafe = store_.cyclesCommitted();
  status.positioningMode = std::string(positioningModeName(positioningMode_));
  status.wholeLayoutSurvey = survey_.surveysWholeLayout();
  if (layoutCheck_) {
    status.layoutWorstMm = layoutCheck_->worstMm;
    if (layoutCheck_->worstMm > kLayoutDisagreementMm) {
      status.layoutSuspectAnchor = layoutCheck_->suspect;
      status.layoutWarning = layoutWarningLine(*layoutCheck_);
      status.layoutPairWarnings = layoutPairLines(*layoutCheck_);
    }
  }
  if (store_.sessionFile()) status.sessionFile = store_.sessionFile()->string();
  status.estimates = positioning_->estimateNotes();
  if (surveyPending_) {
    status.survey = PipelineStatus::Survey::Armed;
    status.surveyFailure = rearmedAfter_;
    return status;
  }
  switch (survey_.state()) {
    case AnchorSurvey::State::NotStarted:
      status.survey = PipelineStatus::Survey::NotArmed;
      break;
    case AnchorSurvey::State::Running:
      status.survey = PipelineStatus::Survey::Running;
      break;
    case AnchorSurvey::State::Located:
      status.survey = PipelineStatus::Survey::Located;
      if (layout_) {
        status.locatedAnchors = static_cast<int>(
            std::count_if(layout_->anchors.begin(), layout_->anchors.end(),
                          [](const SurveyedAnchor& anchor) { return anchor.located; }));
      }
      break;
    case AnchorSurvey::State::Failed:
      status.survey = PipelineStatus::Survey::Failed;
      status.surveyFailure = survey_.failure();
      break;
  }
  return status;
}

// ---- frames ----

namespace {

// What a survey's closing line says after its "anchor survey ended: " (or "failed: ",
// "stalled: ").
std::string surveyEndReason(const std::string& line) {
  const std::string lead = "anchor survey ";
  const auto colon = line.find(": ");
  if (line.rfind(lead, 0) == 0 && colon != std::string::npos) return line.substr(colon + 2);
  return line;
}

}  // namespace

void Pipeline::onFrameCut() {
  ++framesPassed_;
  if (surveyArmings_ == 0) {
    armSurvey();
  } else if (!surveyPending_ && survey_.state() == AnchorSurvey::State::Failed) {
    // A survey that found no layout would leave every later row without a position: the
    // anchors may only have started ranging late, so the next frame tries again.
    rearmedAfter_ = survey_.failure();
    diagnostics_.writeLine("anchor survey armed again: " + surveyEndReason(rearmedAfter_));
    armSurvey();
  } else {
    // Only the first timer of the latest arming starts the survey; one armed by a later frame
    // would fire after it and find nothing to do. Left out, they would have been thousands of
    // idle timers a second at a large installation, each one a loop's timer list to walk.
    return;
  }
  loop_.postDelayed(Micros{kSurveyDelayMicros},
                    [this, arming = surveyArmings_] { runSurvey(arming); });
}

void Pipeline::armSurvey() {
  ++surveyArmings_;
  surveyPending_ = true;
  const std::int64_t now = nowMicros();
  // The clock may stand near its end; the due time saturates there, as the loop's timers do.
  surveyDueMicros_ = now > std::numeric_limits<std::int64_t>::max() - kSurveyDelayMicros
                         ? std::numeric_limits<std::int64_t>::max()
                         : now + kSurveyDelayMicros;
}

void Pipeline::surveyAgain() {
  // Everything the worker still owes was asked for the layout that is gone: its replies will
  // answer nothing.
  solver_.abandonOutstanding();
  survey_.reset();
  layout_.reset();
  layoutCheck_.reset();
  assembly_.stopListening();
  positioning_ = makePositioning();
  smoother_ = makeSmoother();
  rearmedAfter_.clear();
  diagnostics_.writeLine("anchor survey armed again: asked for by the operator");
  if (!sinks_.empty()) {
    // Subscribers that keep the retained layout learn that it no longer holds.
    const LayoutClearedEvent event{nowMicros()};
    for (OutputSink* sink : sinks_) sink->onLayoutCleared(event);
  }
  armSurvey();
  loop_.postDelayed(Micros{kSurveyDelayMicros},
                    [this, arming = surveyArmings_] { runSurvey(arming); });
  notifyListeners();
}

void Pipeline::surveyAgainWholeLayout() {
  survey_.surveyWholeLayout(true);
  surveyAgain();
}

void Pipeline::setHeights(InstallationHeights heights) {
  if (heights == heights_) return;
  heights_ = std::move(heights);
  survey_.useAnchorHeights(heights_);
  positioning_->useHeights(heights_);
  store_.recordRunHeights(heights_.empty() ? std::string() : heightsJson(heights_));
  notifyListeners();
}

void Pipeline::onRangingPacket(const RangingPacket& packet) {
  assembly_.addRanging(packet);
  noteCycleOpening();
}

void Pipeline::noteCycleOpening() {
  // The frame just added opened the cycle when it is the first the open cycle holds (the frame
  // that opens a cycle commits the one before it first).
  if (!openCycleTime_ && !assembly_.openRows().empty()) openCycleTime_ = nowMicros();
}

void Pipeline::onAdminPacket(const AdminRecord& info) {
  recordDevice(info);
}

void Pipeline::onInertialPacket(const InertialPacket& data, InertialSensor sensor) {
  assembly_.addInertial(data, sensor);
  noteCycleOpening();
}

void Pipeline::onPassDone() {
  notifyListeners();
}

void Pipeline::recordDevice(const AdminRecord& info) {
  auto known = std::find_if(devices_.begin(), devices_.end(),
                            [&](const auto& device) { return device.deviceId == info.deviceId; });
  if (known != devices_.end()) {
    *known = info;  // keeps the device's place in the list
  } else {
    devices_.push_back(info);
  }
  if (sinks_.empty()) return;
  const DeviceRecordEvent event{nowMicros(), info};
  for (OutputSink* sink : sinks_) sink->onDeviceRecord(event);
}

// ---- cycles ----

void Pipeline::commitCycle(const CommittedCycle& cycle) {
  const std::int64_t opened = openCycleTime_.value_or(nowMicros());
  openCycleTime_.reset();
  publishHeldTracks();
  if (layout_) positioning_->requestPositions(cycle, *layout_);
  // The store brings the smoothing's windows up to date with the rows (or forgets them).
  try {
    if (cycles_.insertCycle(cycle.rows, opened))
      rowsStored_ += static_cast<std::int64_t>(cycle.rows.size());
  } catch (const std::exception& error) {
    diagnostics_.writeLine(std::string("cycle rows not stored: ") + error.what());
  }
  // A stage that solves on this thread does so now that the rows it writes to are stored.
  if (positioning_->afterCycleStored()) smoother_->smooth();
}

// ---- survey ----

void Pipeline::runSurvey(int arming) {
  if (!surveyPending_ || arming != surveyArmings_) return;
  surveyPending_ = false;
  ++surveysStarted_;
  if (survey_.state() != AnchorSurvey::State::NotStarted) survey_.reset();
  // The survey's scoring keeps the anchors' records alone: it is given a copy, so that the
  // device list (the tags' table among what reads it) never loses the tags it has heard, nor
  // their order of first hearing.
  std::vector<AdminRecord> surveyed = devices_;
  survey_.start(surveyed);
  afterSurveyStep(/*wasLocated=*/false);
}

void Pipeline::afterSurveyStep(bool wasLocated) {
  if (wasLocated || !survey_.located()) return;
  layout_ = survey_.layout();
  assembly_.listenTo(layout_->ids());
  checkLocatedLayout();
  if (sinks_.empty()) return;
  const LayoutEvent event{nowMicros(), layout_->locatedInSurveyOrder()};
  for (OutputSink* sink : sinks_) sink->onLayout(event);
}

namespace {

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

}  // namespace

double Pipeline::measuredPairDistance(const std::string& a, const std::string& b,
                                      const SortedAnchorsResult& scores) {
  std::vector<double> ranges;
  try {
    for (const auto& [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}})
      for (std::int64_t value : store_.recentAnchorRanges(*from, *to))
        if (value > 0) ranges.push_back(static_cast<double>(value) * kMmPerRangingUnit);
  } catch (const std::exception&) {
    ranges.clear();  // the scoring's settled distance stands in
  }
  if (!ranges.empty()) return medianOf(std::move(ranges));
  const SettledPair* settled = findSettledPair(scores.settledPairs, a, b);
  return settled != nullptr ? settled->avgDist : 0.0;
}

void Pipeline::checkLocatedLayout() {
  layoutCheck_.reset();
  const std::optional<SortedAnchorsResult>& scores = survey_.pairScores();
  if (!layout_ || !scores) return;
  // Every anchor with its parameter line, the rejected ones included: a rejected anchor's line
  // places it too, and a layout that puts it on top of another is no layout.
  // The anchors' heights count where the survey solved with them: the whole-layout survey's.
  bool heightsKnown = survey_.surveysWholeLayout();
  for (const SurveyedAnchor& anchor : layout_->anchors)
    if (!heights_.anchorHeight(anchor.id)) heightsKnown = false;
  std::vector<PlacedAnchor> placed;
  for (const SurveyedAnchor& anchor : layout_->anchors) {
    placed.push_back(PlacedAnchor{anchor.id, Point2{anchor.x, anchor.y},
                                  heightsKnown ? *heights_.anchorHeight(anchor.id) : 0.0});
  }
  // Each pair's distance is the median of its own ranges, both ways round.
  std::vector<PairDistance> pairs;
  for (std::size_t i = 0; i < placed.size(); ++i)
    for (std::size_t j = i + 1; j < placed.size(); ++j)
      pairs.push_back(PairDistance{placed[i].id, placed[j].id,
                                   measuredPairDistance(placed[i].id, placed[j].id, *scores)});
  layoutCheck_ = checkLayout(placed, pairs);
  // The specified mode's diagnostic lines stay as they were: its operator hears of a layout
  // that disagrees through the status (the status bar, the map, velk-cli's standard error).
  if (positioningMode_ == PositioningMode::Robust && layoutCheck_ &&
      layoutCheck_->worstMm > kLayoutDisagreementMm) {
    diagnostics_.writeLine(layoutWarningLine(*layoutCheck_));
    for (const std::string& line : layoutPairLines(*layoutCheck_)) diagnostics_.writeLine(line);
  }
}

// ---- solver ----

void Pipeline::handleWorkerMessage(WorkerMessage message) {
  if (auto* port = std::get_if<SolverInbox*>(&message)) {
    solver_.connect(*port);
    return;
  }
  const SolverReply& reply = std::get<SolverReply>(message);
  std::optional<SolverRequest> asked = solver_.answered(reply);
  if (!asked) return;  // asked for a layout that is gone, or by nobody here
  // A reply reaches a stage only with the request in flight that it answers: same id, same kind.
  assert(requestId(*asked) == answeredId(reply) && asked->index() == reply.index());
  if (const auto* placement = std::get_if<AnchorPlacementReply>(&reply)) {
    const bool wasLocated = survey_.located();
    survey_.handleReply(std::get<AnchorPlacementRequest>(*asked), *placement, devices_);
    afterSurveyStep(wasLocated);
    return;
  }
  positioning_->handleReply(std::move(std::get<TagPositionRequest>(*asked)),
                            std::get<TagPositionReply>(reply));
  smoother_->smooth();
}

// ---- positioning and smoothing ----

void Pipeline::onTooFewAnchors(const std::string& /*tagId*/) {
  smoother_->catchUp();
}

void Pipeline::onRawPositionAccepted(const std::string& tagId, std::int64_t cycleId) {
  smoother_->onRawPositionAccepted(tagId, cycleId);
}

void Pipeline::onRawPositionStored(const StoredRawPosition& stored) {
  smoother_->onRawPositionStored(stored);
  // Which anchors made the position and how well they agree: kept beside the row, so that the
  // positions export can say it (the table's columns stay as they are).
  store_.recordFix(stored);
  if (sinks_.empty()) return;
  const RawPositionEvent event{
      nowMicros(),      stored.tagId, stored.cycleId,     static_cast<int>(stored.periodId),
      stored.xu,        stored.yu,    stored.anchorsUsed, positioningMode_,
      stored.residualMm};
  for (OutputSink* sink : sinks_) sink->onRawPosition(event);
}

void Pipeline::onRawPositionLost(const std::string& /*tagId*/) {
  // Nothing to tell: the store has already let the tag's window go, and the track waits for the
  // next position.
}

void Pipeline::publishTrackCycle(const std::string& tagId, std::int64_t cycleId,
                                 const SmoothedCycle& fit) {
  if (sinks_.empty()) return;
  auto held = std::find_if(heldTracks_.begin(), heldTracks_.end(), [&](const TrackCycleEvent& e) {
    return e.cycleId == cycleId && e.tagId == tagId;
  });
  if (held == heldTracks_.end()) {
    held = heldTracks_.emplace(heldTracks_.end());
    held->tagId = tagId;
    held->cycleId = cycleId;
    held->positioning = positioningMode_;
  }
  held->timeMicros = nowMicros();
  // The values as the table stores them: truncated toward zero, one per period.
  for (std::size_t period = 0; period < held->periods.size(); ++period) {
    held->periods[period] =
        TrackPoint{truncateToInt64(fit.xs[period]), truncateToInt64(fit.ys[period])};
  }
}

void Pipeline::publishHeldTracks() {
  // Sinks only pass what they hear on; none of them smooths, so nothing is added meanwhile.
  for (const TrackCycleEvent& event : heldTracks_)
    for (OutputSink* sink : sinks_) sink->onTrackCycle(event);
  heldTracks_.clear();
}

void Pipeline::flush() {
  publishHeldTracks();
  cycles_.flush();
}

}  // namespace velk
