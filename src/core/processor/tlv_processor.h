#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/intake/data_buffer_manager.h"
#include "core/intake/frame_pass.h"
#include "core/processor/anchor_info.h"
#include "core/processor/smoothing_window.h"
#include "core/protocol/packets.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"
#include "core/runtime/observable.h"
#include "core/runtime/ordered_map.h"
#include "core/solver/worker_messages.h"
#include "core/store/tof_database.h"
#include "core/survey/sorted_anchors.h"
#include "core/survey/survey_result.h"

namespace velk {

class SolverWorker;

// How the processor runs its solver worker.
enum class SolverMode {
  Threaded,  // a worker thread; replies are posted to the loop as they come
  Inline,    // solves at once on the caller's thread, replies still posted in order (tests, CLI)
  None,      // no worker is started; a test hands one in through handleWorkerMessage
};

inline constexpr std::int64_t kSurveyDelayMicros = 15'000'000;

// The central processor: frame dispatch, cycle assembly and commit, the anchor survey, solver
// replies and track smoothing. Every method runs on the main loop's thread. The application
// creates one and hands it out; tests make fresh ones.
class TLVProcessor final : public FrameHandler, public Observable {
 public:
  TLVProcessor(EventLoop& loop, DiagnosticOutput& diagnostics,
               std::shared_ptr<DataBufferManager> bufferManager, SolverMode mode);
  ~TLVProcessor() override;
  TLVProcessor(const TLVProcessor&) = delete;
  TLVProcessor& operator=(const TLVProcessor&) = delete;

  // ---- state (names as in the protocol documentation of the fields) ----
  std::vector<std::string> anchors;  // anchor ids in surveyed order
  std::shared_ptr<DataBufferManager> bufferManager;
  OrderedMap<std::string, TofDataTableCompanion> cycleRows;
  std::vector<Protocol_AdminDistributionInfo_t> deviceInfos;
  bool surveyScheduled = false;
  SortedAnchors sortedAnchors{22};
  std::vector<AnchorInfo> anchorInfos;
  std::vector<double> anchorCoordinates;
  OrderedMap<std::string, SettledPair> sortedFinal;
  bool anchorsLocated = false;
  std::vector<int> rejectedAnchorIndexes;
  std::vector<std::string> rejectedAnchorIds;
  std::optional<SortedAnchorsResult> anchorScores;  // absent: the empty map
  std::vector<std::string> seenTagIds;
  OrderedMap<std::string, TagTrack> tagTracks;
  int periodCounter = 0;
  std::int64_t currentCycleId = 0;
  std::int64_t lastSolvedCycleId = 0;
  bool initialized = false;
  WorkerPort* workerPort = nullptr;  // absent until the worker's first message
  TofDataTableDatabase database;

  // ---- frame intake ----
  void processDataForCsv();
  void addObjectToList(const Protocol_AdminDistributionInfo_t& info);

  // ---- cycle assembly ----
  void processTOF(const ProtocolTOF& packet);
  using AnyPacket = std::variant<const ProtocolTOF*, const IMUData*>;
  void createRTemplate(AnyPacket packet, const TofTag* tofTag, std::optional<int> type);
  TofDataTableCompanion createTofTableCompanion(const ProtocolTOF& packet) const;
  void createA2AData(const ProtocolTOF& packet);
  void createTofData(const std::string& key, const ProtocolTOF& packet,
                     const std::vector<TofTag>& tags, std::size_t index);

  // ---- cycle commit ----
  void saveDataAndResetRows();
  void updateAnchorInfo();

  // ---- anchor survey ----
  void getSortedAnchors();
  void initAnchorInfo();
  void getAnchorPosition3(int count);
  // [acceptable, mean error]
  std::pair<bool, std::int64_t> filterAnchorPosition2(Point2 point) const;
  void getPositionForNextAnchor(const WorkerRequest& reply);

  // ---- solver replies ----
  void handleWorkerMessage(WorkerMessage message);
  void recalculateTag(WorkerRequest reply, const std::vector<int>& outliers);

  // ---- track smoothing ----
  void smoothTagData();
  void smoothTagData_miss();
  void polySmooth(const std::vector<TofData>& rows, const std::string& tagId,
                  std::int64_t targetCycle, double startTime);

  DiagnosticOutput& diagnostics() { return diagnostics_; }
  EventLoop& loop() { return loop_; }

 private:
  // FrameHandler
  void armSurveyTimer() override;
  void onRangingPacket(const ProtocolTOF& packet) override;
  void onAdminPacket(const Protocol_AdminDistributionInfo_t& info) override;
  void onInertialPacket(const IMUData& data, int type) override;
  void onPassDone() override;

  void _init(SolverMode mode);
  void handleAnchorReply(WorkerRequest reply);
  void handleTagReply(WorkerRequest reply);
  void runSmoothingPass(bool catchUp);
  void finishSurvey();

  EventLoop& loop_;
  DiagnosticOutput& diagnostics_;
  std::unique_ptr<SolverWorker> worker_;
  SmoothingWindowCache smoothingWindows_;
  FitMemo fitMemo_;
};

}  // namespace velk
