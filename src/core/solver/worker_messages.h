#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velk {

using Timestamp = std::chrono::system_clock::time_point;
using AnchorLocation = std::array<double, 3>;

// The survey asks the solver to place one anchor from the located ones.
struct AnchorPlacementRequest {
  Timestamp start{};                            // when it was made
  std::vector<AnchorLocation> anchorPositions;  // the located anchors with a distance to it
  std::vector<double> anchorDistances;          // those distances, same order
  int anchorIndex = 0;                          // its place in the survey's order
  int wrongAnchorCount = 0;
  std::vector<double> result;    // set by the worker: x, y, z
  std::optional<Timestamp> end;  // set by the worker

  // The map form for diagnostic lines: {start: ..., isCalledForAnchor: true, ...} in key order.
  std::string toString() const;
};

// Positioning asks the solver for one tag's position in one ranging slot of a cycle.
struct TagPositionRequest {
  std::int64_t cycleId = 0;
  Timestamp start{};                            // re-stamped by the worker when solving starts
  std::vector<AnchorLocation> anchorPositions;  // the anchors that heard the tag in that slot
  std::vector<double> anchorDistances;          // their distances to it, same order
  std::vector<std::string> anchorIds;           // their ids, same order
  std::string tagId;
  int slot = 0;      // 0..3: the ranging slot, whose period row takes the position
  int resolves = 0;  // how often an outlying anchor was dropped and the position solved again
  std::vector<double> result;    // set by the worker: x, y, z
  std::optional<Timestamp> end;  // set by the worker

  // The map form for diagnostic lines: {cycleId: 5, start: ..., ...} in key order.
  std::string toString() const;
};

// One message type per kind of request; a reply is the request with the solution added.
using SolverRequest = std::variant<AnchorPlacementRequest, TagPositionRequest>;

// Where requests go. The worker's first message hands the pipeline one of these.
class WorkerPort {
 public:
  virtual ~WorkerPort() = default;
  // The request is copied into the worker's queue.
  virtual void send(SolverRequest request) = 0;
  // The control message "IsolateReady".
  virtual void pingWorker() = 0;
};

// A message from the worker to the main thread: its port, or a reply.
using WorkerMessage = std::variant<WorkerPort*, SolverRequest>;

}  // namespace velk
