// Any bytes as an inertial frame at each sample width: refused or decoded from inside the frame
// (the input is the whole frame in a buffer of exactly its size). A frame of type 5, 6 or 7 is read
// at its type's width exactly when the frame pass's layout check takes it.
#include <cstddef>
#include <cstdint>

#include "core/protocol/decoders.h"
#include "core/protocol/encoders.h"
#include "fuzz_check.h"
#include "layout_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const int width : {18, 19, 11}) {
    const auto imu = velk::accelerometer_decoder::decodeData(velk::ByteView(data, size), width);
    if (size > 0 && velk::imuWidthForType(data[0]) == width)
      checkLayoutAgrees(velk::ByteView(data, size), imu.has_value());
    if (!imu) continue;
    FUZZ_CHECK(size >= velk::accelerometer_decoder::kMinFrameLength);
    // Samples are `width` bits wide and signed: none can lie outside that range.
    const long limit = 1L << (width - 1);
    for (const int value : imu->values) FUZZ_CHECK(value >= -limit && value < limit);
  }
  return 0;
}
