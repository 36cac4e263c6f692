/*
 * Checks the six texts deviceRowTexts makes of an AdminRecord, in the order of
 * kDeviceTableColumns: index 1 is the battery, index 4 the firmware.
 */
#include "app/widgets/device_row_text.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

// The other columns get fixed values that differ from each other, so swapped columns would show.
AdminRecord record(int vBat, int fwMajor = 1, int fwMinor = 12) {
  AdminRecord info;
  info.deviceId = "0A1BFF";
  info.cycleId = 65535;
  info.cycle.seat = 7;
  info.uwb.txPow = 200;
  info.sensorsData.vBat = vBat;
  info.fwMajor = fwMajor;
  info.fwMinor = fwMinor;
  return info;
}

TEST(DeviceRowTexts, ColumnsInOrder) {
  EXPECT_EQ(kDeviceTableColumns,
            (std::array<const char*, 6>{"ID", "vBat", "cycleID", "seat", "fwVer", "txPow"}));
  EXPECT_EQ(deviceRowTexts(record(255)),
            (std::array<std::string, 6>{"0A1BFF", "100", "65535", "7", "1.12", "200"}));
}

TEST(DeviceRowTexts, BatteryIsAPercentageOf255ToTheNearestInteger) {
  // 2 of 255 is 0.78 % and gives "1", 254 is 99.6 % and gives "100"; cutting off decimals would
  // give 0 and 99.
  for (auto [vBat, text] : std::vector<std::pair<int, std::string>>{
           {0, "0"}, {255, "100"}, {128, "50"}, {200, "78"}, {1, "0"}, {2, "1"}, {254, "100"}}) {
    EXPECT_EQ(deviceRowTexts(record(vBat))[1], text) << vBat;
  }
}

TEST(DeviceRowTexts, FirmwareAndEmptyId) {
  EXPECT_EQ(deviceRowTexts(record(0, 0, 0))[4], "0.0");
  EXPECT_EQ(deviceRowTexts(record(0, 10, 3))[4], "10.3");
  AdminRecord zeroId = record(0);
  zeroId.deviceId = "";
  EXPECT_EQ(deviceRowTexts(zeroId)[0], "");
}

}  // namespace
}  // namespace velk
