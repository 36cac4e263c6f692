#pragma once

#include <cstddef>

#include "core/intake/data_buffer_manager.h"
#include "core/protocol/packets.h"
#include "core/runtime/diagnostics.h"

namespace velk {

// What a frame pass hands its decoded frames to. The pipeline implements it.
class FrameHandler {
 public:
  virtual ~FrameHandler() = default;
  // Called for every frame cut, whatever its type, before it is dispatched.
  virtual void armSurveyTimer() = 0;
  virtual void onRangingPacket(const ProtocolTOF& packet) = 0;
  virtual void onAdminPacket(const AdminRecord& info) = 0;
  // type is 5, 6 or 7.
  virtual void onInertialPacket(const IMUData& data, int type) = 0;
  // Once per pass that got past the head check.
  virtual void onPassDone() = 0;
};

struct FramePassStats {
  std::size_t framesCut = 0;
  std::size_t undecodable = 0;
  bool headRejected = false;
};

// Which part of a pass a call runs. A pass over a very large chunk can be run in parts, each over
// the tail the previous part left plus the chunk's next piece, so that the buffer never holds the
// whole chunk; the frames cut and the calls made are the same as in one pass over all of it:
//   first == false  no head check: the buffer starts where the previous part stopped, which is
//                   a frame start behind the pass's first frame, and such a frame is skipped by
//                   its length whatever its type;
//   last == false   no onPassDone: the pass is not over yet.
// After a first part whose head check failed, the rest of the chunk must be dropped unread, as
// one pass over the whole chunk would have dropped it.
struct FramePassPart {
  bool first = true;
  bool last = true;
};

// One pass over the buffer: cuts every complete frame, decodes and dispatches it, keeps the
// unconsumed tail. A frame that cannot be decoded is consumed (and arms its timer) but not
// dispatched, with one diagnostic line naming its type and length.
FramePassStats runFramePass(DataBufferManager& buffer, FrameHandler& handler,
                            DiagnosticOutput& diagnostics, FramePassPart part = {});

}  // namespace velk
