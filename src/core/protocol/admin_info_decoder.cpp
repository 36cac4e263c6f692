#include <algorithm>

#include "core/protocol/decoders.h"
#include "core/protocol/wire_reader.h"

namespace velk::admin_info_decoder {

std::optional<AdminRecord> decodeData(ByteView frame) {
  if (frame.size() < kMinFrameLength) return std::nullopt;

  AdminRecord info;
  info.idBytes = wire::idAt(frame, 3);
  // Devices without an id keep the empty text, so they share one entry in the device list.
  if (!isZeroId(info.idBytes)) info.deviceId = deviceIdText(info.idBytes);
  info.cycleId = wire::u16At(frame, 6);
  info.fwMajor = frame[8];
  info.fwMinor = frame[9];
  info.hwId = frame[10];
  std::copy_n(frame.begin() + 11, info.bytes11to16.size(), info.bytes11to16.begin());
  info.cycle.seat = frame[19];
  std::copy_n(frame.begin() + 20, info.bytes20to23.size(), info.bytes20to23.begin());
  std::copy_n(frame.begin() + 36, info.bytes36to37.size(), info.bytes36to37.begin());
  info.bt.btPower = frame[38];
  info.uwb.txPow = frame[39];
  info.sensorsData.vBat = frame[58];
  return info;
}

}  // namespace velk::admin_info_decoder
