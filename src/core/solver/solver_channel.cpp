#include "core/solver/solver_channel.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace velk {

std::optional<RequestId> SolverChannel::send(SolverRequest request) {
  if (port_ == nullptr) return std::nullopt;
  const RequestId id = ++lastId_;
  std::visit([id](auto& kind) { kind.id = id; }, request);
  assert(outstanding_.empty() || requestId(outstanding_.back()) < id);  // kept in id order
  outstanding_.push_back(request);
  port_->send(std::move(request));
  return id;
}

std::optional<SolverRequest> SolverChannel::answered(const SolverReply& reply) {
  const RequestId id = answeredId(reply);
  const auto found = std::lower_bound(
      outstanding_.begin(), outstanding_.end(), id,
      [](const SolverRequest& request, RequestId wanted) { return requestId(request) < wanted; });
  if (found == outstanding_.end() || requestId(*found) != id) return std::nullopt;
  // A reply of the other kind names a request it cannot answer; the request stays owed.
  if (found->index() != reply.index()) return std::nullopt;
  std::optional<SolverRequest> request = std::move(*found);
  outstanding_.erase(found);
  return request;
}

}  // namespace velk
