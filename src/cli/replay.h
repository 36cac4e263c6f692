#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/capture/capture.h"
#include "core/runtime/diagnostics.h"
#include "core/store/tof_data.h"

namespace velk::cli {

struct ReplayOptions {
  std::size_t chunk = 64;    // raw captures: bytes fed per pass
  std::int64_t baud = 9600;  // raw captures: the link's pace, 10 bits per byte
};

// Progress of a replay: bytes fed so far out of the capture's total.
using ReplayProgress = std::function<void(std::size_t fed, std::size_t total)>;

// Feeds a capture through a fresh processor on a virtual clock, exactly as the receiver would
// have delivered it, and returns the whole measurement table afterwards. Diagnostic lines go to
// `diagnostics`. Deterministic: the same capture and options give the same rows.
std::vector<TofData> replayCapture(const Capture& capture, const ReplayOptions& options,
                                   DiagnosticOutput& diagnostics,
                                   const ReplayProgress& progress = {});

// The virtual time at which a raw chunk ending `bytesFed` bytes into the stream is handled:
// floor(bytesFed * 10 000 000 / baud) microseconds, exact for every count and rate, saturating at
// the clock's end (the largest int64) instead of overflowing.
std::int64_t rawChunkTimeMicros(std::uint64_t bytesFed, std::int64_t baud);

}  // namespace velk::cli
