#include "cli/replay.h"

#include <algorithm>
#include <memory>

#include "core/pipeline/pipeline.h"
#include "core/runtime/manual_loop.h"

namespace velk::cli {

std::int64_t rawChunkTimeMicros(std::uint64_t bytesFed, std::int64_t baud) {
  // Computed from the running byte count, never by adding per-chunk durations, so that no
  // rounding accumulates: 14 400 bytes at 9600 baud are exactly 15 s.
  // Split into whole and partial baud periods so that the product never overflows.
  const auto rate = static_cast<std::uint64_t>(baud);
  const std::uint64_t whole = bytesFed / rate;
  const std::uint64_t rest = bytesFed % rate;
  return static_cast<std::int64_t>(whole * 10'000'000u + rest * 10'000'000u / rate);
}

std::vector<MeasurementRow> replayCapture(const Capture& capture, const ReplayOptions& options,
                                          DiagnosticOutput& diagnostics,
                                          const ReplayProgress& progress) {
  ManualLoop loop;
  auto buffer = std::make_shared<DataBufferManager>();
  Pipeline pipeline(loop, diagnostics, buffer, SolverMode::Inline);
  loop.runUntilIdle();  // the worker hands over its port

  auto feed = [&](Micros time, ByteView bytes) {
    loop.advanceTo(time);
    buffer->appendData(bytes);
    pipeline.runFramePass();
    loop.runUntilIdle();
  };

  if (capture.kind == CaptureKind::Timed) {
    std::size_t total = 0;
    for (const auto& record : capture.records) total += record.bytes.size();
    std::size_t fed = 0;
    for (const auto& record : capture.records) {
      feed(record.time, record.bytes);
      fed += record.bytes.size();
      if (progress) progress(fed, total);
    }
  } else {
    const std::size_t chunk = std::max<std::size_t>(options.chunk, 1);
    const std::size_t total = capture.raw.size();
    for (std::size_t offset = 0; offset < total; offset += chunk) {
      const std::size_t length = std::min(chunk, total - offset);
      const ByteView bytes(capture.raw.data() + offset, length);
      feed(Micros{rawChunkTimeMicros(offset + length, options.baud)}, bytes);
      if (progress) progress(offset + length, total);
    }
  }
  loop.runUntilIdle();
  return pipeline.store().allRows();
}

}  // namespace velk::cli
