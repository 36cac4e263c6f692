#include "core/replay/replay.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "core/capture/timed_capture_writer.h"
#include "core/intake/frame_pass.h"
#include "core/pipeline/pipeline.h"
#include "core/runtime/manual_loop.h"

namespace velk {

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

namespace {

// Fills `out` with exactly `size` bytes of the chunk being fed.
using ReadExactly = std::function<void(std::uint8_t* out, std::size_t size)>;

// A fresh pipeline on a virtual clock, fed one chunk at a time by the replay steps.
class Replayer {
 public:
  Replayer(DiagnosticOutput& diagnostics, const ReplayOptions& options, StoreLocation location)
      : diagnostics_(diagnostics),
        piece_(std::max<std::size_t>(options.piece, 1)),
        tick_(options.tick),
        buffer_(std::make_shared<DataBufferManager>()),
        pipeline_(loop_, diagnostics, buffer_, SolverMode::Inline, std::move(location),
                  options.positioning, options.heights, options.threads) {
    // Before the sinks: each hears a crossing before the track that confirms it.
    if (!options.zones.empty() || options.zonesOfLayout)
      pipeline_.watchZones(ZoneWatching{options.zones, options.zonesOfLayout, std::nullopt});
    for (OutputSink* sink : options.sinks) pipeline_.addSink(sink);
    loop_.runUntilIdle();  // the worker hands over its port
  }

  // (1) the clock becomes `time`, due timers fire; (2) the chunk is appended and passed over;
  // (3) posted tasks run until idle. A chunk larger than a piece is appended piece by piece and
  // passed over in parts (see FramePassPart), which cuts and hands on the same frames as one pass.
  void feed(Micros time, std::uint64_t length, const ReadExactly& read) {
    loop_.advanceTo(time);
    std::uint64_t left = length;
    bool first = true;
    while (left > 0) {
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece_));
      scratch_.resize(size);
      read(scratch_.data(), size);
      left -= size;
      buffer_->appendData(scratch_);
      if (first && left == 0) {
        pipeline_.runFramePass();  // the whole chunk at once: the ordinary pass
        break;
      }
      pipeline_.runFramePass(FramePassPart{first, left == 0});
      first = false;
    }
    loop_.runUntilIdle();
    if (tick_) tick_(loop_.now(), pipeline_.solveTally(), false);
  }

  // The end of input: posted tasks run until idle and the table's last updates are committed.
  // A replay stopped on the way ends as a stream that broke off does: the open cycle, which can
  // never be completed, is dropped, so that every cycle stored is whole.
  MeasurementStore& finish(PipelineStatus* finalStatus, bool brokenOff = false) {
    if (brokenOff) {
      pipeline_.dropOpenCycle();
    } else if (!buffer_->buffer().empty()) {
      // No byte follows: a whole frame held back until the bytes behind it told whether it was
      // one goes out, decided on what there is.
      pipeline_.runFramePass(FramePassPart{true, true, true});
    }
    loop_.runUntilIdle();
    pipeline_.flush();
    if (tick_) tick_(loop_.now(), pipeline_.solveTally(), true);
    if (finalStatus != nullptr) *finalStatus = pipeline_.status();
    return pipeline_.store();
  }

 private:
  DiagnosticOutput& diagnostics_;
  const std::size_t piece_;
  const ReplayTick tick_;
  ManualLoop loop_;
  std::shared_ptr<DataBufferManager> buffer_;
  Pipeline pipeline_;
  Bytes scratch_;
};

void readFrom(CaptureStream& stream, std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got = stream.read(out + done, size - done);
    if (got == 0) {
      const std::string text = "the capture ended early: it is shorter than when it was opened";
      throw CaptureError(stream.name().empty() ? text : "capture '" + stream.name() + "': " + text);
    }
    done += got;
  }
}

// Feeds the whole capture to the replayer, following the replay steps; false when options.stop
// ended it first.
bool feedCapture(CaptureStream& capture, const ReplayOptions& options, Replayer& replayer,
                 const ReplayProgress& progress) {
  const std::optional<std::uint64_t> total = capture.dataSize();
  const ReadExactly fromStream = [&](std::uint8_t* out, std::size_t size) {
    readFrom(capture, out, size);
  };
  std::uint64_t fed = 0;
  auto advance = [&](std::uint64_t length) {
    fed += length;
    if (progress) progress(fed, total);
  };
  const auto stopped = [&options] { return options.stop && options.stop(); };

  if (capture.kind() == CaptureKind::Timed) {
    while (!stopped()) {
      const auto record = capture.nextRecord();
      if (!record) return true;
      replayer.feed(record->time, record->length, fromStream);
      advance(record->length);
    }
    return false;
  }

  const std::uint64_t chunk = std::max<std::size_t>(options.chunk, 1);
  if (total) {
    // The size is known, so every chunk's length (and so its time) is known before it is read.
    while (fed < *total) {
      if (stopped()) return false;
      const std::uint64_t length = std::min(chunk, *total - fed);
      replayer.feed(Micros{rawChunkTimeMicros(fed + length, options.baud)}, length, fromStream);
      advance(length);
    }
    return true;
  }
  // An input of unknown size: a chunk's length shows only once it has been read, so each chunk
  // is held whole.
  Bytes held;
  for (;;) {
    if (stopped()) return false;
    held.clear();
    Bytes part(static_cast<std::size_t>(std::min<std::uint64_t>(chunk, 64 * 1024)));
    while (held.size() < chunk) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(part.size(), chunk - held.size()));
      const std::size_t got = capture.read(part.data(), want);
      if (got == 0) break;
      held.insert(held.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (held.empty()) return true;
    std::size_t at = 0;
    replayer.feed(Micros{rawChunkTimeMicros(fed + held.size(), options.baud)}, held.size(),
                  [&](std::uint8_t* out, std::size_t size) {
                    std::copy_n(held.begin() + static_cast<std::ptrdiff_t>(at), size, out);
                    at += size;
                  });
    advance(held.size());
  }
}

}  // namespace

bool replayIntoStore(CaptureStream& capture, const ReplayOptions& options,
                     DiagnosticOutput& diagnostics, const StoreLocation& location,
                     const ReplayProgress& progress, PipelineStatus* finalStatus) {
  // A cycle's time is its record's time in a timed capture, the virtual clock in a raw one.
  StoreLocation replayLocation = location;
  replayLocation.run.clock =
      capture.kind() == CaptureKind::Timed ? RunClock::Record : RunClock::Virtual;
  replayLocation.run.clockOriginMicros = 0;
  Replayer replayer(diagnostics, options, std::move(replayLocation));
  const bool whole = feedCapture(capture, options, replayer, progress);
  replayer.finish(finalStatus, /*brokenOff=*/!whole);
  return whole;
}

std::vector<MeasurementRow> replayCapture(CaptureStream& capture, const ReplayOptions& options,
                                          DiagnosticOutput& diagnostics,
                                          const ReplayProgress& progress,
                                          PipelineStatus* finalStatus) {
  Replayer replayer(diagnostics, options, StoreLocation{});
  feedCapture(capture, options, replayer, progress);
  std::vector<MeasurementRow> rows;
  replayer.finish(finalStatus)
      .forEachRowBatch(4096, [&rows](const std::vector<MeasurementRow>& batch) {
        rows.insert(rows.end(), batch.begin(), batch.end());
        return true;
      });
  return rows;
}

std::vector<MeasurementRow> replayCapture(const Capture& capture, const ReplayOptions& options,
                                          DiagnosticOutput& diagnostics,
                                          const ReplayProgress& progress,
                                          PipelineStatus* finalStatus) {
  const Bytes file =
      capture.kind == CaptureKind::Timed ? encodeTimedCapture(capture.records) : capture.raw;
  auto in = std::make_unique<std::istringstream>(
      std::string(reinterpret_cast<const char*>(file.data()), file.size()), std::ios::binary);
  CaptureStream stream(std::move(in), "");
  return replayCapture(stream, options, diagnostics, progress, finalStatus);
}

std::optional<std::string> unsurveyedReplayLine(const PipelineStatus& status) {
  using Survey = PipelineStatus::Survey;
  if (status.survey == Survey::Located) return std::nullopt;
  const std::string noPositions = ": no row has a position";
  if (status.surveysStarted == 0) {
    if (status.survey == Survey::NotArmed)
      return "no anchor survey ran: the capture holds no frame" + noPositions;
    return "no anchor survey ran: the capture ends less than 15 s after its first frame" +
           noPositions;
  }
  std::string line = "no anchor survey succeeded (" + std::to_string(status.surveysStarted) +
                     (status.surveysStarted == 1 ? " run" : " runs");
  if (!status.surveyFailure.empty()) line += ", the last: " + status.surveyFailure;
  line += ")";
  if (status.survey == Survey::Armed) line += ", and the capture ends before the next is due";
  if (status.survey == Survey::Running) line += ", and the capture ends while one is running";
  return line + noPositions;
}

}  // namespace velk
