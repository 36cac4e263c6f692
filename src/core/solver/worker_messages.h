#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velk {

using Timestamp = std::chrono::system_clock::time_point;
using AnchorLocation = std::array<double, 3>;

// One request to the solver worker and, with the solution added, its reply. The field names are
// the message keys; optional fields are the keys only one kind of request carries.
struct WorkerRequest {
  std::optional<std::int64_t> cycleID;  // tag requests
  Timestamp start{};
  bool isCalledForAnchor = false;
  std::vector<AnchorLocation> anchorsLoc;
  std::vector<double> anchorsTof;
  std::optional<int> anchorIndex;         // anchor requests
  std::optional<int> wrongAnchorCount;    // anchor requests
  std::vector<std::string> part_anchors;  // tag requests
  std::optional<std::string> tagID;       // tag requests
  std::optional<int> row;                 // tag requests
  std::optional<int> recalculate;         // tag requests
  std::vector<double> result;             // set by the worker: x, y, z
  std::optional<Timestamp> end;           // set by the worker

  // The map form for diagnostic lines: {cycleID: 5, start: ..., ...} in key order.
  std::string toString() const;
};

// Where requests go. The worker's first message hands the pipeline one of these.
class WorkerPort {
 public:
  virtual ~WorkerPort() = default;
  // The request is copied into the worker's queue.
  virtual void send(WorkerRequest request) = 0;
  // The control message "IsolateReady".
  virtual void sendIsolateReady() = 0;
};

// A message from the worker to the main thread: its port, or a reply.
using WorkerMessage = std::variant<WorkerPort*, WorkerRequest>;

}  // namespace velk
