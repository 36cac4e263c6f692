#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/capture/capture.h"
#include "core/capture/capture_stream.h"
#include "core/model/measurement_row.h"
#include "core/model/pipeline_status.h"
#include "core/model/positioning_mode.h"
#include "core/ports/output_sink.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/event_loop.h"
#include "core/site/installation_heights.h"
#include "core/solver/solver_worker.h"
#include "core/store/session_file.h"
#include "core/zones/zone_set.h"

namespace velk {

// Called after each chunk has been handled (and once more at the end of input, with `ended`
// true): the stream time reached and the solver's work so far. Timing tools hang on it.
using ReplayTick = std::function<void(Micros streamTime, const SolveTally& solves, bool ended)>;

struct ReplayOptions {
  std::size_t chunk = 64;    // raw captures: bytes fed per pass
  std::int64_t baud = 9600;  // raw captures: the link's pace, 10 bits per byte
  // The most bytes of one chunk (a timed record or a raw chunk) held at once. A larger chunk is
  // read and passed over in parts that give exactly what one pass over it would; this bounds the
  // replay's memory whatever the record sizes and --chunk. Changing it never changes the result.
  std::size_t piece = 64 * 1024;
  // Told of what the pipeline produces as it replays (live output), in this order. They must
  // outlive the call.
  std::vector<OutputSink*> sinks{};
  ReplayTick tick{};  // optional
  PositioningMode positioning = PositioningMode::Specified;
  // How many threads solve a cycle's positioning requests. The replies are handled in request
  // order at the times one thread handles them, so the table and every line are the same for any
  // number; one solves on the replay's own thread.
  std::size_t threads = 1;
  // Zones in the survey's frame: each tag's track entering and leaving them is recorded in the
  // session (see ZoneMonitor). None: no zones are watched.
  std::vector<Zone> zones{};
  // Asked at each survey that locates the anchors, with the layout it found (surveyed order): the
  // zones to watch from then on, in that survey's frame. An installation's zones are known only
  // once its anchors are (they are kept with the anchor set, in a site frame fitted to a layout);
  // this is how a replay watches them as a live session does. Absent: `zones` throughout.
  std::function<std::vector<Zone>(const std::vector<LocatedAnchor>& layout)> zonesOfLayout{};
  // The devices' heights, for the robust mode (none: it estimates what it needs).
  InstallationHeights heights{};
  // Asked before each chunk (optional): true ends the replay there, as a stream that broke off
  // ends: the open cycle is dropped, and every cycle before it is committed whole.
  std::function<bool()> stop{};
};

// Progress of a replay: bytes fed so far out of the capture's total (absent when the input could
// not be measured, as with a pipe).
using ReplayProgress = std::function<void(std::uint64_t fed, std::optional<std::uint64_t> total)>;

// Feeds a capture through a fresh pipeline on a virtual clock, exactly as the receiver would
// have delivered it, and returns the whole measurement table afterwards. Diagnostic lines go to
// `diagnostics`. Deterministic: the same capture and options give the same rows. The capture is
// read as a stream: memory stays bounded whatever its size, its record sizes or --chunk (a raw
// capture that cannot be measured, as from a pipe, holds one chunk at a time). Throws
// CaptureError when the stream turns out to be malformed while it is read. `finalStatus`, when
// given, receives the pipeline's status at the end (how the anchor survey went).
std::vector<MeasurementRow> replayCapture(CaptureStream& capture, const ReplayOptions& options,
                                          DiagnosticOutput& diagnostics,
                                          const ReplayProgress& progress = {},
                                          PipelineStatus* finalStatus = nullptr);

// The same replay, leaving the table at `location` (a session file, or memory) with every update
// committed, instead of returning it: with a file, memory stays bounded whatever the table's size.
// Throws NotASessionError or DatabaseError when the session file cannot be used. Returns false
// when options.stop ended it before the capture's end.
bool replayIntoStore(CaptureStream& capture, const ReplayOptions& options,
                     DiagnosticOutput& diagnostics, const StoreLocation& location,
                     const ReplayProgress& progress = {}, PipelineStatus* finalStatus = nullptr);

// The same for a capture in memory, replayed as its file would be.
std::vector<MeasurementRow> replayCapture(const Capture& capture, const ReplayOptions& options,
                                          DiagnosticOutput& diagnostics,
                                          const ReplayProgress& progress = {},
                                          PipelineStatus* finalStatus = nullptr);

// The closing line for a replay whose anchor survey never located the anchors (so that no row
// has a position); nothing when a survey succeeded.
std::optional<std::string> unsurveyedReplayLine(const PipelineStatus& status);

// The virtual time at which a raw chunk ending `bytesFed` bytes into the stream is handled:
// floor(bytesFed * 10 000 000 / baud) microseconds, exact for every count and rate, saturating at
// the clock's end (the largest int64) instead of overflowing.
std::int64_t rawChunkTimeMicros(std::uint64_t bytesFed, std::int64_t baud);

}  // namespace velk
