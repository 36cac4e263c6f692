/*
 * Runs a background thread that calls waitAndRead in a loop and posts the outcome to the event
 * loop, until a stop is requested or the port reports an error.
 */
#include "link/port_reader.h"

#include <utility>

#include "core/runtime/thread_name.h"

namespace velk {

PortReader::PortReader(EventLoop& loop, std::shared_ptr<PortHandle> port, ChunkHandler onChunk,
                       ErrorHandler onError) {
  thread_ = std::jthread([&loop, port = std::move(port), onChunk = std::move(onChunk),
                          onError = std::move(onError)](std::stop_token stop) {
    nameThisThread("port reader");
    while (!stop.stop_requested()) {
      ReadOutcome outcome = port->waitAndRead(kWaitSlice);
      if (outcome.error) {
        loop.post([onError, error = std::move(*outcome.error)] { onError(error); });
        return;
      }
      if (!outcome.bytes.empty()) {
        loop.post(
            [onChunk, bytes = std::move(outcome.bytes)]() mutable { onChunk(std::move(bytes)); });
      }
    }
  });
}

PortReader::~PortReader() {
  thread_.request_stop();
  // A stop is seen only between waits, so the join can take about one 100 ms slice.
  if (thread_.joinable()) thread_.join();
}

}  // namespace velk
