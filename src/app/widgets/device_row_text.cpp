/*
 * Formats one record's cells in the order of kDeviceTableColumns, so a change to either order
 * needs the other.
 */
#include "app/widgets/device_row_text.h"

#include <cmath>

namespace velk {

std::array<std::string, 6> deviceRowTexts(const AdminRecord& record) {
  // A vBat of 128 gives 50.196, shown as 50.
  const long batteryPercent = std::lround(record.sensorsData.vBat / 255.0 * 100.0);
  return {record.deviceId,
          std::to_string(batteryPercent),
          std::to_string(record.cycleId),
          std::to_string(record.cycle.seat),
          std::to_string(record.fwMajor) + "." + std::to_string(record.fwMinor),
          std::to_string(record.uwb.txPow)};
}

}  // namespace velk
