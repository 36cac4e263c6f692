// Any bytes as an administration frame: refused or decoded from inside the frame (the input is
// the whole frame in a buffer of exactly its size).
#include <cstddef>
#include <cstdint>

#include "core/protocol/decoders.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto info = velk::admin_info_decoder::decodeData(velk::ByteView(data, size));
  if (info) FUZZ_CHECK(size >= velk::admin_info_decoder::kMinFrameLength);
  return 0;
}
