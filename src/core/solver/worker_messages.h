#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace velk {

using Timestamp = std::chrono::system_clock::time_point;
using AnchorLocation = std::array<double, 3>;
// Numbers the requests in the order they are sent, from 1; a reply names the one it answers.
using RequestId = std::uint64_t;

struct AnchorPlacementReply;
struct TagPositionReply;

// The survey asks the solver to place one anchor from the located ones.
struct AnchorPlacementRequest {
  RequestId id = 0;                             // given when it is sent
  Timestamp start{};                            // when it was made
  std::vector<AnchorLocation> anchorPositions;  // the located anchors with a distance to it
  std::vector<double> anchorDistances;          // those distances, same order
  int anchorIndex = 0;                          // its place in the survey's order
  int wrongAnchorCount = 0;

  // The map form for diagnostic lines: {start: ..., isCalledForAnchor: true, ...} in key order;
  // with an answer, the keys the worker adds follow ("result", then "end").
  std::string toString() const;
  std::string toString(const AnchorPlacementReply& answer) const;
};

// Positioning asks the solver for one tag's position in one ranging slot of a cycle.
struct TagPositionRequest {
  RequestId id = 0;  // given when it is sent
  std::int64_t cycleId = 0;
  Timestamp start{};                            // when it was made
  std::vector<AnchorLocation> anchorPositions;  // the anchors that heard the tag in that slot
  std::vector<double> anchorDistances;          // their distances to it, same order
  std::vector<std::string> anchorIds;           // their ids, same order
  std::string tagId;
  int slot = 0;      // 0..3: the ranging slot, whose period row takes the position
  int resolves = 0;  // how often an outlying anchor was dropped and the position solved again

  // The map form for diagnostic lines: {cycleID: 5, start: ..., ...} in key order; with an
  // answer, "start" is the worker's and the keys it adds follow ("end", then "result").
  std::string toString() const;
  std::string toString(const TagPositionReply& answer) const;
};

// The worker's answer to an anchor placement request.
struct AnchorPlacementReply {
  RequestId answers = 0;       // the id of the request
  std::vector<double> result;  // x, y, z
  Timestamp end{};             // when the solution was ready
};

// The worker's answer to a tag position request.
struct TagPositionReply {
  RequestId answers = 0;       // the id of the request
  Timestamp start{};           // when solving started
  Timestamp end{};             // when the solution was ready
  std::vector<double> result;  // x, y, z
};

// One message type per kind of request, and one per kind of reply.
using SolverRequest = std::variant<AnchorPlacementRequest, TagPositionRequest>;
using SolverReply = std::variant<AnchorPlacementReply, TagPositionReply>;

// The id a request carries and the id a reply answers.
RequestId requestId(const SolverRequest& request);
RequestId answeredId(const SolverReply& reply);

// Where requests go. The worker's first message hands the pipeline one of these.
class SolverInbox {
 public:
  virtual ~SolverInbox() = default;
  // The request is copied into the worker's queue.
  virtual void send(SolverRequest request) = 0;
  // A ping: the worker writes its ping line and hands its inbox over again.
  virtual void pingWorker() = 0;
};

// A message from the worker to the main thread: its inbox, or a reply.
using WorkerMessage = std::variant<SolverInbox*, SolverReply>;

}  // namespace velk
