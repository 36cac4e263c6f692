#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "core/solver/worker_messages.h"

namespace velk {

// The stages' way to the solver worker, and the record of what it still owes. The worker hands
// over its port with its first message; until then there is nowhere to send, and each stage says
// what it drops. Each request sent gets the next id and is kept until the reply naming that id
// comes back, which then takes it out again: a reply is matched to its request by id, never by
// its place in the stream.
class SolverChannel {
 public:
  void connect(SolverInbox* port) { port_ = port; }
  bool connected() const { return port_ != nullptr; }

  // The id the request went with, or nothing when no worker has handed over its port yet (the
  // request is dropped). Whatever id the request held before is replaced.
  std::optional<RequestId> send(SolverRequest request);

  // The request `reply` answers, taken out of the record; nothing for a reply to a request that
  // was never sent here, was abandoned, or was answered already.
  std::optional<SolverRequest> answered(const SolverReply& reply);

  // Forgets every request still owed (the layout they were asked for is gone): their replies
  // will answer nothing.
  void abandonOutstanding() { outstanding_.clear(); }
  std::size_t outstanding() const { return outstanding_.size(); }

 private:
  SolverInbox* port_ = nullptr;
  RequestId lastId_ = 0;
  // In id order, which is the order sent; the worker answers in that order, so the reply
  // awaited is nearly always the first.
  std::deque<SolverRequest> outstanding_;
};

}  // namespace velk
