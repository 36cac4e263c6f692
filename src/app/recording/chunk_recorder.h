#pragma once

#include <atomic>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/capture/timed_capture_writer.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"

namespace velk {

// Saves every chunk the link hands over, with its arrival time on the pipeline's loop, as a timed
// capture that a replay plays back at the pace it came in. Times count from the first chunk.
class ChunkRecorder {
 public:
  // Throws std::system_error naming the file when it cannot be created.
  ChunkRecorder(const std::filesystem::path& path, const EventLoop& loop,
                DiagnosticOutput& diagnostics);

  // Each record is flushed at once, so the capture stays whole however the program ends. A write
  // that fails is reported once; recording stops there.
  void record(ByteView chunk);

  std::size_t recordCount() const { return writer_.recordCount(); }
  // The capture file's size so far, in bytes (the magic and every record written).
  std::uint64_t bytesWritten() const { return bytesWritten_; }
  // A write failed; recording has stopped.
  bool failed() const { return failed_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  const std::filesystem::path path_;
  const EventLoop& loop_;
  DiagnosticOutput& diagnostics_;
  std::ofstream out_;
  TimedCaptureWriter writer_;
  std::optional<Micros> start_;
  // Written on the pipeline's thread, read by the screen's indicator.
  std::atomic<bool> failed_ = false;
  std::atomic<std::uint64_t> bytesWritten_ = 0;
};

}  // namespace velk
