#pragma once

#include <cstddef>
#include <utility>

#include "core/solver/worker_messages.h"

namespace velk {

// Stands between the stages and the solver worker's port and counts the requests whose replies
// are still to come. The worker answers in the order it is asked, so when the pipeline abandons
// what it asked for (the layout is surveyed again), the next inFlight() replies are exactly the
// abandoned ones.
class CountingWorkerPort final : public WorkerPort {
 public:
  void attach(WorkerPort* port) { port_ = port; }
  bool attached() const { return port_ != nullptr; }

  void send(SolverRequest request) override {
    ++inFlight_;
    port_->send(std::move(request));
  }
  void pingWorker() override { port_->pingWorker(); }

  // A reply has arrived. Replies nobody counted (a test may hand them in) leave the count at 0.
  void replied() {
    if (inFlight_ > 0) --inFlight_;
  }
  std::size_t inFlight() const { return inFlight_; }

 private:
  WorkerPort* port_ = nullptr;
  std::size_t inFlight_ = 0;
};

}  // namespace velk
