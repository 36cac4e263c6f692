#pragma once

#include <cstddef>

#include "core/intake/data_buffer_manager.h"
#include "core/protocol/frame_type.h"
#include "core/protocol/packets.h"
#include "core/runtime/diagnostics.h"

namespace velk {

// What a frame pass hands its decoded frames to. The pipeline implements it.
class FrameHandler {
 public:
  virtual ~FrameHandler() = default;
  // Called for every frame cut, whatever its type, before it is dispatched.
  virtual void onFrameCut() = 0;
  virtual void onRangingPacket(const RangingPacket& packet) = 0;
  virtual void onAdminPacket(const AdminRecord& info) = 0;
  virtual void onInertialPacket(const InertialPacket& data, InertialSensor sensor) = 0;
  // Once per pass over a non-empty buffer.
  virtual void onPassDone() = 0;
};

struct FramePassStats {
  std::size_t framesCut = 0;  // frames dispatched (each armed a survey timer)
  std::size_t undecodable = 0;
  std::size_t bytesSkipped = 0;  // bytes dropped while looking for a frame start
};

// Which part of a pass a call runs. A pass over a very large chunk can be run in parts, each over
// the tail the previous part left plus the chunk's next piece, so that the buffer never holds the
// whole chunk; the frames cut, the calls made and the lines written are the same as in one pass
// over all of it:
//   first           no longer changes anything: where a part stops, the buffer keeps the state
//                   of the skipping for the next part;
//   last == false   more of the chunk follows: a frame that ends where the bytes end waits for
//                   the header behind it, and there is no onPassDone: the pass is not over yet.
//   streamEnds      no byte follows (a capture's end): what waited for bytes still to come to
//                   tell a frame start from the inside of a damaged frame is decided on the bytes
//                   there are, so a whole frame held back behind damage is not lost with them.
//                   An incomplete frame stays incomplete. onPassDone only when a frame was cut.
struct FramePassPart {
  bool first = true;
  bool last = true;
  bool streamEnds = false;
};

// One pass over the buffer: cuts every complete frame that fits its type's layout (see
// frame_layout.h) and is followed by a header that fits (or by the end of the received bytes),
// decodes and dispatches it, keeps the unconsumed tail. Where that fails (a byte lost, changed
// or foreign), bytes are skipped only up to the next offset where a frame that fits starts and
// the header behind it fits too; the frame the fault touched is dropped, never dispatched, and
// one diagnostic line says how many bytes were skipped. A frame that lost a byte runs into the
// next one; it is told from a good frame followed by a damaged head by a frame start inside it.
FramePassStats runFramePass(DataBufferManager& buffer, FrameHandler& handler,
                            DiagnosticOutput& diagnostics, FramePassPart part = {});

}  // namespace velk
