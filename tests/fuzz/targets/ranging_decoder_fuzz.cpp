// Any bytes as a ranging frame: the decoder either refuses the frame or returns a packet built
// from bytes inside it. The input is the whole frame in a buffer of exactly its size, so the
// address sanitizer sees any read past its end. A frame of type 1 is read exactly when the frame
// pass's layout check takes it.
#include <cstddef>
#include <cstdint>

#include "core/protocol/decoders.h"
#include "fuzz_check.h"
#include "layout_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velk::ByteView frame(data, size);
  const auto packets = velk::tof_decoder::decodeData(frame);
  if (size > 0 && data[0] == 1) checkLayoutAgrees(frame, !packets.empty());
  if (packets.empty()) return 0;
  FUZZ_CHECK(size >= velk::tof_decoder::kMinFrameLength);
  const velk::RangingPacket& packet = packets.front();
  FUZZ_CHECK(packet.peerRanging.tofs.size() == 4);
  // Every tag value came from two bytes of the frame.
  std::size_t values = 0;
  for (const auto& list : packet.tagLists) {
    for (const auto& tag : list.tofTags) values += tag.tofs.size();
  }
  FUZZ_CHECK(packet.tagLists.empty() || values / packet.tagLists.size() <= size / 2);
  return 0;
}
