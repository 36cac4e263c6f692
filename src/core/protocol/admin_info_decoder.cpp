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
  std::copy_n(frame.begin() + 11, info.reservedAt11.size(), info.reservedAt11.begin());
  info.cycle.seat = frame[19];
  std::copy_n(frame.begin() + 20, info.reservedAt20.size(), info.reservedAt20.begin());
  std::copy_n(frame.begin() + 36, info.reservedAt36.size(), info.reservedAt36.begin());
  info.bt.btPower = frame[38];
  info.uwb.txPow = frame[39];
  info.sensorsData.vBat = frame[58];
  return info;
}

}  // namespace velk::admin_info_decoder
