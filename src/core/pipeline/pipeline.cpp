#include "core/pipeline/pipeline.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/smoothing/window_fit_smoother.h"
#include "core/solver/solver_worker.h"
#include "core/store/truncation.h"

namespace velk {

Pipeline::Pipeline(EventLoop& loop, DiagnosticOutput& diagnostics,
                   std::shared_ptr<DataBufferManager> buffer, SolverMode mode)
    : loop_(loop),
      diagnostics_(diagnostics),
      buffer_(buffer ? std::move(buffer) : std::make_shared<DataBufferManager>()),
      store_(diagnostics),
      assembly_(store_, diagnostics, [this](const CommittedCycle& cycle) { commitCycle(cycle); }),
      survey_(store_, diagnostics, solver_),
      positioning_(std::make_unique<TagPositioning>(store_, diagnostics, solver_,
                                                    static_cast<PositioningEvents&>(*this))),
      smoother_(std::make_unique<WindowFitSmoother>(
          store_, diagnostics,
          [this](const std::string& tagId, std::int64_t cycleId, const SmoothedCycle& fit) {
            publishTrackCycle(tagId, cycleId, fit);
          })) {
  startWorker(mode);
}

Pipeline::~Pipeline() {
  // The worker thread goes first, so that no reply is posted for a pipeline that is gone.
  worker_.reset();
}

void Pipeline::startWorker(SolverMode mode) {
  if (mode == SolverMode::None) return;
  auto workerMode =
      mode == SolverMode::Threaded ? SolverWorker::Mode::Threaded : SolverWorker::Mode::Inline;
  worker_ = std::make_unique<SolverWorker>(
      workerMode, loop_, [this](WorkerMessage message) { handleWorkerMessage(std::move(message)); },
      diagnostics_);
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

std::size_t Pipeline::dropOpenCycle() {
  return assembly_.dropOpenCycle();
}

PipelineStatus Pipeline::status() const {
  PipelineStatus status;
  status.surveyDueMicros = surveyDueMicros_;
  status.framesPassed = framesPassed_;
  status.rowsStored = rowsStored_;
  status.nowMicros = nowMicros();
  switch (survey_.state()) {
    case AnchorSurvey::State::NotStarted:
      status.survey =
          surveyArmed_ ? PipelineStatus::Survey::Armed : PipelineStatus::Survey::NotArmed;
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

void Pipeline::armSurveyTimer() {
  ++framesPassed_;
  if (!surveyArmed_) {
    surveyArmed_ = true;
    surveyDueMicros_ = nowMicros() + kSurveyDelayMicros;
  }
  // Every frame arms a timer; the first to fire starts the survey, which runs once.
  loop_.postDelayed(Micros{kSurveyDelayMicros}, [this] { runSurvey(); });
}

void Pipeline::onRangingPacket(const ProtocolTOF& packet) {
  assembly_.addRanging(packet);
}

void Pipeline::onAdminPacket(const Protocol_AdminDistributionInfo_t& info) {
  recordDevice(info);
}

void Pipeline::onInertialPacket(const IMUData& data, int type) {
  assembly_.addInertial(data, type);
}

void Pipeline::onPassDone() {
  notifyListeners();
}

void Pipeline::recordDevice(const Protocol_AdminDistributionInfo_t& info) {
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
  if (layout_) positioning_->requestPositions(cycle, *layout_);
  smoother_->onRowsInserted(cycle.rows);
  try {
    store_.insertData(cycle.rows);
    rowsStored_ += static_cast<std::int64_t>(cycle.rows.size());
  } catch (const std::exception& error) {
    diagnostics_.writeLine(std::string("cycle rows not stored: ") + error.what());
  }
}

// ---- survey ----

void Pipeline::runSurvey() {
  if (surveyStarted_) return;
  surveyStarted_ = true;
  const bool wasLocated = survey_.located();
  survey_.start(devices_);
  afterSurveyStep(wasLocated);
}

void Pipeline::afterSurveyStep(bool wasLocated) {
  if (wasLocated || !survey_.located()) return;
  layout_ = survey_.layout();
  assembly_.listenTo(layout_->ids());
  if (sinks_.empty()) return;
  const LayoutEvent event{nowMicros(), layout_->locatedInSurveyOrder()};
  for (OutputSink* sink : sinks_) sink->onLayout(event);
}

// ---- solver ----

void Pipeline::handleWorkerMessage(WorkerMessage message) {
  if (auto* port = std::get_if<WorkerPort*>(&message)) {
    solver_.connect(*port);
    return;
  }
  auto& reply = std::get<SolverRequest>(message);
  if (auto* placement = std::get_if<AnchorPlacementRequest>(&reply)) {
    const bool wasLocated = survey_.located();
    survey_.handleReply(std::move(*placement), devices_);
    afterSurveyStep(wasLocated);
    return;
  }
  positioning_->handleReply(std::move(std::get<TagPositionRequest>(reply)));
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
  if (sinks_.empty()) return;
  const RawPositionEvent event{
      nowMicros(), stored.tagId, stored.cycleId,    static_cast<int>(stored.periodId),
      stored.xu,   stored.yu,    stored.anchorsUsed};
  for (OutputSink* sink : sinks_) sink->onRawPosition(event);
}

void Pipeline::onRawPositionLost(const std::string& tagId) {
  smoother_->onRawPositionLost(tagId);
}

void Pipeline::publishTrackCycle(const std::string& tagId, std::int64_t cycleId,
                                 const SmoothedCycle& fit) {
  if (sinks_.empty()) return;
  TrackCycleEvent event;
  event.timeMicros = nowMicros();
  event.tagId = tagId;
  event.cycleId = cycleId;
  // The values as the table stores them: truncated toward zero, one per period.
  for (std::size_t period = 0; period < event.periods.size(); ++period) {
    event.periods[period] =
        TrackPoint{truncateToInt64(fit.xs[period]), truncateToInt64(fit.ys[period])};
  }
  for (OutputSink* sink : sinks_) sink->onTrackCycle(event);
}

}  // namespace velk
