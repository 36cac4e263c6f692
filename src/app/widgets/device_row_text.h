#pragma once

#include <array>
#include <string>

#include "core/protocol/packets.h"

namespace velk {

// The device tables' columns, in order.
inline constexpr std::array<const char*, 6> kDeviceTableColumns = {"ID",   "vBat",  "cycleID",
                                                                   "seat", "fwVer", "txPow"};

// The six cell texts of one administration record: id, battery percentage (vBat / 255 * 100 to
// the nearest integer), cycle id, seat, firmware "major.minor" and transmit power.
std::array<std::string, 6> deviceRowTexts(const AdminRecord& record);

}  // namespace velk
