// Any bytes as an administration frame: refused or decoded from inside the frame (the input is
// the whole frame in a buffer of exactly its size). A frame of type 3 is read exactly when the
// frame pass's layout check takes it.
#include <cstddef>
#include <cstdint>

#include "core/protocol/decoders.h"
#include "fuzz_check.h"
#include "layout_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto info = velk::admin_info_decoder::decodeData(velk::ByteView(data, size));
  if (info) FUZZ_CHECK(size >= velk::admin_info_decoder::kMinFrameLength);
  if (size > 0 && data[0] == 3) checkLayoutAgrees(velk::ByteView(data, size), info.has_value());
  return 0;
}
