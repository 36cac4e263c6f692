/*
 * Connects the processor to its event loop, the frame pass and the solver worker.
 * processDataForCsv passes this object to the frame pass as its handler; the packet callbacks
 * assemble rows, and onPassDone notifies the listeners. Worker messages arrive at
 * handleWorkerMessage, which keeps the port used for sending requests and routes replies to the
 * anchor survey or to tag positioning.
 */
#include "core/processor/tlv_processor.h"

#include <utility>

#include "core/solver/solver_worker.h"

namespace velk {

TLVProcessor::TLVProcessor(EventLoop& loop, DiagnosticOutput& diagnostics,
                           std::shared_ptr<DataBufferManager> buffer, SolverMode mode)
    : bufferManager(buffer ? std::move(buffer) : std::make_shared<DataBufferManager>()),
      database(diagnostics),
      loop_(loop),
      diagnostics_(diagnostics) {
  initialized = true;
  _init(mode);
}

TLVProcessor::~TLVProcessor() {
  // The worker thread goes first, so that no reply is posted for a processor that is gone.
  worker_.reset();
}

void TLVProcessor::_init(SolverMode mode) {
  if (mode == SolverMode::None) return;
  auto workerMode =
      mode == SolverMode::Threaded ? SolverWorker::Mode::Threaded : SolverWorker::Mode::Inline;
  worker_ = std::make_unique<SolverWorker>(
      workerMode, loop_, [this](WorkerMessage message) { handleWorkerMessage(std::move(message)); },
      diagnostics_);
}

void TLVProcessor::processDataForCsv() {
  runFramePass(*bufferManager, *this, diagnostics_);
}

void TLVProcessor::addObjectToList(const Protocol_AdminDistributionInfo_t& info) {
  for (auto& known : deviceInfos) {
    if (known.deviceId == info.deviceId) {
      known = info;  // keeps the device's place in the list
      return;
    }
  }
  deviceInfos.push_back(info);
}

void TLVProcessor::armSurveyTimer() {
  loop_.postDelayed(Micros{kSurveyDelayMicros}, [this] {
    // Tested when the delay ends, so arming the timer more than once still starts the survey once.
    if (surveyScheduled) return;
    surveyScheduled = true;
    getSortedAnchors();
  });
}

void TLVProcessor::onRangingPacket(const ProtocolTOF& packet) {
  processTOF(packet);
}

void TLVProcessor::onAdminPacket(const Protocol_AdminDistributionInfo_t& info) {
  addObjectToList(info);
}

void TLVProcessor::onInertialPacket(const IMUData& data, int type) {
  // Only the accelerometer frame opens a cycle; gyroscope and magnetometer frames add to it.
  if (type == 5 && data.cycleId != currentCycleId) saveDataAndResetRows();
  // Comes after the save, which clears cycleRows. It also sets currentCycleId, so a second
  // accelerometer frame of the cycle does not save again.
  createRTemplate(&data, nullptr, type);
}

void TLVProcessor::onPassDone() {
  notifyListeners();
}

void TLVProcessor::handleWorkerMessage(WorkerMessage message) {
  if (auto* port = std::get_if<WorkerPort*>(&message)) {
    workerPort = *port;
    return;
  }
  auto& reply = std::get<WorkerRequest>(message);
  if (reply.isCalledForAnchor) {
    handleAnchorReply(std::move(reply));
  } else {
    handleTagReply(std::move(reply));
  }
}

}  // namespace velk
