#include "core/intake/frame_pass.h"

#include <string>

#include "core/protocol/decoders.h"
#include "core/protocol/encoders.h"

namespace velk {

namespace {

constexpr std::size_t kHeaderLength = 3;

// Decodes one frame and hands it on; false when the frame cannot be decoded. Types without a
// decoder count as handled: they only arm the survey timer.
bool dispatchFrame(ByteView frame, FrameHandler& handler) {
  const int type = frame[0];
  switch (type) {
    case 1: {
      const auto packets = tof_decoder::decodeData(frame);
      if (packets.empty()) return false;
      handler.onRangingPacket(packets.front());
      return true;
    }
    case 3: {
      const auto info = admin_info_decoder::decodeData(frame);
      if (!info) return false;
      handler.onAdminPacket(*info);
      return true;
    }
    case 5:
    case 6:
    case 7: {
      const auto data = accelerometer_decoder::decodeData(frame, imuWidthForType(type));
      if (!data) return false;
      handler.onInertialPacket(*data, type);
      return true;
    }
    default:
      return true;
  }
}

}  // namespace

FramePassStats runFramePass(DataBufferManager& buffer, FrameHandler& handler,
                            DiagnosticOutput& diagnostics, FramePassPart part) {
  FramePassStats stats;
  // The pass works on the buffer as it was at its start, so that a handler touching the buffer
  // cannot pull bytes from under the frames still to be cut.
  const Bytes input = buffer.buffer();
  const std::size_t n = input.size();
  if (n == 0) return stats;
  if (part.first && !DataBufferManager::checkDataBuffer(input)) {
    // No resynchronisation: without a frame start at the head there is no telling where the
    // next frame begins, so everything goes and the next chunk starts afresh.
    buffer.emptyBuffer();
    stats.headRejected = true;
    return stats;
  }

  std::size_t r = 0;
  while (n - r >= kHeaderLength) {
    // The two length bytes are added, not combined into one 16-bit number.
    const std::size_t end = r + kHeaderLength + input[r + 1] + input[r + 2];
    if (end > n) break;  // incomplete: it stays for the next chunk
    const ByteView frame = ByteView(input).subspan(r, end - r);
    ++stats.framesCut;
    handler.armSurveyTimer();
    if (!dispatchFrame(frame, handler)) {
      ++stats.undecodable;
      diagnostics.writeLine("undecodable frame: type " + std::to_string(frame[0]) + ", length " +
                            std::to_string(frame.size()));
    }
    r = end;
  }

  buffer.keepFrom(r);
  if (part.last) handler.onPassDone();
  return stats;
}

}  // namespace velk
