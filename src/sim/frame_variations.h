#pragma once

#include <vector>

#include "core/protocol/bytes.h"
#include "core/protocol/encoders.h"
#include "core/protocol/packets.h"
#include "sim/random.h"

namespace velk::sim {

// The forms a receiver may send a frame in besides the plainest one, each read exactly as the
// plain frame is: a stream with them gives the same table as the stream without. Ranging frames
// get 1 to 4 spare bytes after their impacts, bits 6 and 7 set in group headers, their tag entries
// split over two groups, entries and impacts with zero ids (a zero impact id ends the list, so an
// impact behind it is never read), and no group at all, with bytes behind it, where the anchor
// heard no tag. Inertial frames get spare bits set after their last sample and more than 48
// samples; administration frames get bytes beyond the 62 read. Any frame's length may be split
// differently over its two length bytes. Draws come from a stream of their own, so the scene's
// values are the same with and without them.
class FrameVariations {
 public:
  explicit FrameVariations(Random random) : random_(random) {}

  // `tags` are the scene's tag ids, for impacts that are never read.
  void varyRanging(TofFrameLayout& layout, const std::vector<IdBytes>& tags);
  // Encodes the frame of type 5, 6 or 7 with `data`'s samples, varied.
  Bytes inertialFrame(int type, InertialPacket data);
  Bytes varyAdmin(Bytes frame);
  // The last step for any frame: where its payload length is split over the two length bytes.
  Bytes varyLengthSplit(Bytes frame);

 private:
  Random random_;
};

}  // namespace velk::sim
