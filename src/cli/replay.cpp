#include "cli/replay.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "core/processor/tlv_processor.h"
#include "core/runtime/manual_loop.h"

namespace velk::cli {

std::int64_t rawChunkTimeMicros(std::uint64_t bytesFed, std::int64_t baud) {
  // Computed from the running byte count, never by adding per-chunk durations, so that no
  // rounding accumulates: 14 400 bytes at 9600 baud are exactly 15 s. The product is taken in
  // 128 bits, where no byte count times 10 000 000 can overflow; a time beyond the clock's range
  // (only a tiny baud rate over an enormous stream gets there) saturates at its end.
  __extension__ using Wide = unsigned __int128;
  if (baud <= 0) return std::numeric_limits<std::int64_t>::max();
  const Wide micros = Wide{bytesFed} * 10'000'000u / static_cast<Wide>(baud);
  constexpr auto kEnd = static_cast<Wide>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(micros > kEnd ? kEnd : micros);
}

std::vector<TofData> replayCapture(const Capture& capture, const ReplayOptions& options,
                                   DiagnosticOutput& diagnostics, const ReplayProgress& progress) {
  ManualLoop loop;
  auto buffer = std::make_shared<DataBufferManager>();
  TLVProcessor processor(loop, diagnostics, buffer, SolverMode::Inline);
  loop.runUntilIdle();  // the worker hands over its port

  auto feed = [&](Micros time, ByteView bytes) {
    loop.advanceTo(time);
    buffer->appendData(bytes);
    processor.processDataForCsv();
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
  return processor.database.getTofData();
}

}  // namespace velk::cli
