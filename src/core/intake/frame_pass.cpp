#include "core/intake/frame_pass.h"

#include <string>

#include "core/intake/frame_layout.h"
#include "core/protocol/decoders.h"
#include "core/protocol/encoders.h"

namespace velk {

namespace {

// A long run of bytes without a frame start is reported as it goes, not only once it ends.
constexpr std::size_t kLongSkip = 16384;

std::string byteCount(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Decodes one frame and hands it on; false when the frame cannot be decoded. Types without a
// decoder count as handled: they only arm the survey timer.
bool dispatchFrame(ByteView frame, FrameHandler& handler) {
  const int type = frame[0];
  switch (static_cast<FrameType>(type)) {
    case FrameType::Ranging: {
      const auto packets = tof_decoder::decodeData(frame);
      if (packets.empty()) return false;
      handler.onRangingPacket(packets.front());
      return true;
    }
    case FrameType::Admin: {
      const auto info = admin_info_decoder::decodeData(frame);
      if (!info) return false;
      handler.onAdminPacket(*info);
      return true;
    }
    case FrameType::Accelerometer:
    case FrameType::Gyroscope:
    case FrameType::Magnetometer: {
      const auto data = accelerometer_decoder::decodeData(frame, imuWidthForType(type));
      if (!data) return false;
      handler.onInertialPacket(*data, *inertialSensorOf(type));
      return true;
    }
    default:
      return true;
  }
}

// What follows a frame that ends at `end`. Where the received bytes end, a frame is taken as
// complete (so that a good stream is not held back), unless more of the same chunk is coming.
FrameFit successorFits(ByteView bytes, std::size_t end, bool chunkEnds) {
  const FrameFit header = headerFitsAt(bytes, end);
  return header == FrameFit::NeedMore && chunkEnds ? FrameFit::Yes : header;
}

// Whether a header that fits at `end` is borne out: its frame fits and so does the header behind
// that. A header alone tells little (types 2 and 4 take any length, the inertial types most
// lengths), so a frame that gained or lost a byte is often followed by bytes that read as one.
FrameFit successorBorneOut(ByteView bytes, std::size_t end, bool chunkEnds) {
  FrameFit next = frameFitsAt(bytes, end);
  if (next == FrameFit::Yes) next = headerFitsAt(bytes, end + declaredFrameLength(bytes, end));
  return next == FrameFit::NeedMore && chunkEnds ? FrameFit::Yes : next;
}

// Types 2 and 4 carry nothing and take any length and any content.
bool carriesNothing(int type) {
  return type == 2 || type == 4;
}

// How a frame start is looked for: at one offset that a reading of the damage names (a frame that
// lost or gained a byte, a length that was right), or at every offset of a run of bytes. Over a
// run, a frame that carries nothing is never taken for one: data is full of offsets that read as
// such a frame, and skipping over a real one loses nothing.
enum class Search { AtOneOffset, OverARun };

// A frame start: the frame fits as devices send them, so does the frame behind it, and so does the
// header behind that one. Headers alone are too easily found in data (a type 2 or 4 takes any
// length). The end of the bytes never confirms one, so that where the chunks end does not move
// where a skip ends.
FrameFit candidateAt(ByteView bytes, std::size_t at, Search search) {
  constexpr FrameShape kShape = FrameShape::AsDevicesSend;
  if (search == Search::OverARun && at < bytes.size() && carriesNothing(bytes[at])) {
    return FrameFit::No;
  }
  const FrameFit frame = frameFitsAt(bytes, at, kShape);
  if (frame != FrameFit::Yes) return frame;
  const std::size_t next = at + declaredFrameLength(bytes, at);
  const FrameFit successor = frameFitsAt(bytes, next, kShape);
  if (successor != FrameFit::Yes) return successor;
  return headerFitsAt(bytes, next + declaredFrameLength(bytes, next), kShape);
}

// Whether the bytes at `at`, which do not fit as a frame, still have a length that leads to frames
// that fit (a frame start as candidateAt tells one): then that length was right and only the
// content is bad (counts past its end, a foreign type).
FrameFit lengthLeadsOn(ByteView bytes, std::size_t at) {
  if (bytes.size() - at < kFrameHeaderLength) return FrameFit::NeedMore;
  return candidateAt(bytes, at + declaredFrameLength(bytes, at), Search::AtOneOffset);
}

struct InnerStart {
  FrameFit fit = FrameFit::No;
  std::size_t at = 0;
};

// Where the next frame starts if the frame from `from` to `to` is not whole, when a frame start
// at or inside its end tells. A frame that lost a byte runs one byte into the next frame, so that
// offset is looked at first: a frame start that only looks like one earlier inside the frame is not
// taken for it. Otherwise the first frame start from the front: a damaged length reaches past
// frames that are whole. At the stream's end a frame start that would need bytes still to come is
// none.
InnerStart innerStart(ByteView bytes, std::size_t from, std::size_t to, bool streamEnds) {
  const auto candidate = [&](std::size_t at, Search search) {
    const FrameFit fit = candidateAt(bytes, at, search);
    return fit == FrameFit::NeedMore && streamEnds ? FrameFit::No : fit;
  };
  const FrameFit lostOne = candidate(to - 1, Search::AtOneOffset);
  if (lostOne != FrameFit::No) return {lostOne, to - 1};
  // A frame that gained a byte ends one byte short of the next frame, which starts behind its
  // last byte. (A byte that arrived between two whole frames reads the same; the frame before it
  // is dropped then too, since a gained byte inside a frame is far the likelier.)
  const FrameFit gainedOne = candidate(to + 1, Search::AtOneOffset);
  if (gainedOne != FrameFit::No) return {gainedOne, to + 1};
  for (std::size_t at = from + 1; at < to - 1; ++at) {
    const FrameFit fit = candidate(at, Search::OverARun);
    if (fit != FrameFit::No) return {fit, at};
  }
  return {};
}

// A frame start one byte behind `end`, the end of a frame that fits: where one is borne out, the
// frame gained a byte. (A frame that lost one is told by the header at its end, which then is
// the next frame's length byte, see innerStart.)
FrameFit gainedByteStart(ByteView bytes, std::size_t end, bool streamEnds) {
  const FrameFit fit = candidateAt(bytes, end + 1, Search::AtOneOffset);
  return fit == FrameFit::NeedMore && streamEnds ? FrameFit::No : fit;
}

class FramePass {
 public:
  FramePass(ByteView bytes, ResyncState state, FrameHandler& handler, DiagnosticOutput& diagnostics,
            bool streamEnds)
      : bytes_(bytes),
        state_(state),
        handler_(handler),
        diagnostics_(diagnostics),
        streamEnds_(streamEnds) {}

  // Cuts and hands on every frame it can decide on; returns where the unconsumed tail starts.
  std::size_t run(bool chunkEnds) {
    std::size_t r = 0;
    while (r < bytes_.size()) {
      if (state_.searching) {
        const FrameFit candidate = candidateAt(bytes_, r, Search::OverARun);
        if (candidate == FrameFit::NeedMore) break;
        if (candidate == FrameFit::No) {
          skip(1);
          ++r;
          continue;
        }
        diagnostics_.writeLine("resync: skipped " + byteCount(state_.skippedUnreported) +
                               " to the next frame start");
        state_ = {};
        r = cut(r);
        continue;
      }

      const FrameFit frame = frameFitsAt(bytes_, r);
      if (frame == FrameFit::NeedMore) break;  // incomplete: it stays for the next chunk
      if (frame == FrameFit::No) {
        // A frame whose content does not fit its type, but whose length leads to frames that
        // fit: the length was right and the content is bad (counts past its end, a foreign
        // type). It is dropped whole; a frame start looked for inside it could only be a false
        // one, and turn part of it into rows.
        const FrameFit behind = settled(lengthLeadsOn(bytes_, r));
        if (behind == FrameFit::NeedMore) break;  // kept until the bytes behind it tell
        if (behind == FrameFit::Yes) {
          const std::size_t end = r + declaredFrameLength(bytes_, r);
          skip(end - r);
          diagnostics_.writeLine("resync: skipped " + byteCount(state_.skippedUnreported) +
                                 " to the next frame start");
          state_ = {};
          r = end;
          continue;
        }
        state_.searching = true;
        continue;
      }
      const std::size_t end = r + declaredFrameLength(bytes_, r);
      const FrameFit next = successorFits(bytes_, end, chunkEnds);
      if (next == FrameFit::NeedMore) break;
      if (next == FrameFit::No) {
        // The frame fits but what follows does not: either this frame lost a byte and runs into
        // the next one, or the next one is damaged. A next frame of a known type whose length
        // leads on to frames that fit is only bad inside: this frame goes out, and that one is
        // dropped whole. (A frame that lost a byte leaves a length byte where that type would be.)
        const FrameFit nextLeadsOn = bytes_[end] >= 1 && bytes_[end] <= 7
                                         ? settled(lengthLeadsOn(bytes_, end))
                                         : FrameFit::No;
        if (nextLeadsOn == FrameFit::NeedMore) break;
        if (nextLeadsOn == FrameFit::Yes) {
          r = cut(r);
          continue;
        }
        // Otherwise a frame start inside this frame tells which: the frame is dropped up to it;
        // without one, the frame goes out.
        const InnerStart inner = innerStart(bytes_, r, end, streamEnds_);
        if (inner.fit == FrameFit::NeedMore) break;  // kept whole until the bytes tell
        if (inner.fit == FrameFit::Yes) {
          state_.searching = true;
          skip(inner.at - r);
          r = inner.at;
          continue;
        }
      }
      if (next == FrameFit::Yes) {
        // The header behind fits, but does its frame? Where it does not, and a frame start one
        // byte behind this frame's end is borne out, this frame gained a byte and is dropped up
        // to it; otherwise this frame goes out, and the one behind is judged
        // in its turn.
        const FrameFit behind = successorBorneOut(bytes_, end, chunkEnds);
        if (behind == FrameFit::NeedMore) break;
        if (behind == FrameFit::No) {
          const FrameFit gained = gainedByteStart(bytes_, end, streamEnds_);
          if (gained == FrameFit::NeedMore) break;
          if (gained == FrameFit::Yes) {
            state_.searching = true;
            skip(end + 1 - r);
            r = end + 1;
            continue;
          }
        }
      }
      r = cut(r);
    }
    return r;
  }

  const ResyncState& state() const { return state_; }
  const FramePassStats& stats() const { return stats_; }

 private:
  // A look beyond the frame at hand that needs bytes still to come: at the stream's end none
  // come, and what is not there tells against a frame start.
  FrameFit settled(FrameFit fit) const {
    return fit == FrameFit::NeedMore && streamEnds_ ? FrameFit::No : fit;
  }

  // Dispatches the frame at `at`, which fits; returns where it ends.
  std::size_t cut(std::size_t at) {
    const ByteView frame = bytes_.subspan(at, declaredFrameLength(bytes_, at));
    ++stats_.framesCut;
    handler_.onFrameCut();
    if (!dispatchFrame(frame, handler_)) {
      // The layout check lets through only what the decoders read; this is a guard.
      ++stats_.undecodable;
      diagnostics_.writeLine("undecodable frame: type " + std::to_string(frame[0]) + ", length " +
                             std::to_string(frame.size()));
    }
    return at + frame.size();
  }

  void skip(std::size_t count) {
    stats_.bytesSkipped += count;
    state_.skippedUnreported += count;
    while (state_.skippedUnreported >= kLongSkip) {
      diagnostics_.writeLine("resync: skipped " + byteCount(kLongSkip) +
                             ", no frame start found yet");
      state_.skippedUnreported -= kLongSkip;
    }
  }

  ByteView bytes_;
  ResyncState state_;
  FrameHandler& handler_;
  DiagnosticOutput& diagnostics_;
  const bool streamEnds_;
  FramePassStats stats_;
};

}  // namespace

FramePassStats runFramePass(DataBufferManager& buffer, FrameHandler& handler,
                            DiagnosticOutput& diagnostics, FramePassPart part) {
  // The pass works on the buffer as it was at its start, so that a handler touching the buffer
  // cannot pull bytes from under the frames still to be cut.
  const Bytes input = buffer.buffer();
  if (input.empty()) return {};
  FramePass pass(input, buffer.resync(), handler, diagnostics, part.streamEnds);
  const std::size_t consumed = pass.run(part.last || part.streamEnds);
  buffer.keepFrom(consumed);
  buffer.setResync(pass.state());
  if (part.streamEnds ? pass.stats().framesCut > 0 : part.last) handler.onPassDone();
  return pass.stats();
}

}  // namespace velk
