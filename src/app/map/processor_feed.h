#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/output/output_sink.h"
#include "core/output/pipeline_status.h"
#include "core/processor/tlv_processor.h"
#include "core/runtime/event_loop.h"

namespace velk {

// Turns the processor's state, as it changes, into the output events and status figures the
// operator's map and status bar read. It stands in for a pipeline that emits them itself: such a
// pipeline registers the map model as one of its sinks and hands out its status directly, and
// this class goes away.
class ProcessorFeed {
 public:
  ProcessorFeed(TLVProcessor& processor, EventLoop& loop, OutputSink& sink);
  ~ProcessorFeed();
  ProcessorFeed(const ProcessorFeed&) = delete;
  ProcessorFeed& operator=(const ProcessorFeed&) = delete;

  // Compares the processor's state with what was sent before and sends what changed.
  void update();
  PipelineStatus status();

 private:
  TLVProcessor& processor_;
  EventLoop& loop_;
  OutputSink& sink_;
  Observable::ObserverId observer_ = 0;
  std::optional<std::int64_t> firstPassMicros_;
  std::map<std::string, std::pair<std::int64_t, std::vector<double>>> sentRaw_;
  std::map<std::string, std::pair<std::int64_t, std::vector<double>>> sentTrack_;
};

}  // namespace velk
