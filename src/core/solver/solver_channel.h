#pragma once

#include <utility>

#include "core/solver/worker_messages.h"

namespace velk {

// The stages' way to the solver worker. The worker hands over its port with its first message;
// until then there is nowhere to send, and each stage says what it drops.
class SolverChannel {
 public:
  void connect(WorkerPort* port) { port_ = port; }
  bool connected() const { return port_ != nullptr; }
  // False when no worker has handed over its port yet (the request is dropped).
  bool send(SolverRequest request) {
    if (port_ == nullptr) return false;
    port_->send(std::move(request));
    return true;
  }

 private:
  WorkerPort* port_ = nullptr;
};

}  // namespace velk
