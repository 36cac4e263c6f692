#pragma once

// The unusual frames the protocol allows, each in a small stream of ordinary traffic, with the
// table cells it decides written out from the wire layout, and the chunk sizes and places in a
// chunk each stream is fed at. Shared by the pipeline's test and the replay's.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/model/measurement_row.h"
#include "core/model/sql_value.h"
#include "core/protocol/packets.h"
#include "support/wire_frames.h"

namespace velk::testing::edges {

using wire::group;
using wire::impact;
using wire::kNoId;
using wire::Ranging;
using wire::tagEntry;

inline const Bytes kA1 = wire::id(0xA1, 0x00, 0x01);  // "A10001"
inline const Bytes kA2 = wire::id(0xA2, 0x00, 0x02);
inline const Bytes kA3 = wire::id(0xA3, 0x00, 0x03);
inline const Bytes kT1 = wire::id(0x7E, 0x0B, 0xC1);  // "7E0BC1"
inline const Bytes kT2 = wire::id(0x7E, 0x0B, 0xC2);
inline const Bytes kT3 = wire::id(0x7E, 0x0B, 0xC3);
inline const Bytes kT4 = wire::id(0x7E, 0x0B, 0xC4);
inline const Bytes kT5 = wire::id(0x7E, 0x0B, 0xC5);

constexpr int kA2ARow = -1;  // the period of an anchor-to-anchor row (none)

// One cell the case decides: the row of `did` in `cycle` and `period` (for an anchor-to-anchor
// row, `did` is the peer), its column under the export's field name, and its text in the CSV
// (the empty text for NULL).
struct Cell {
  std::int64_t cycle;
  int period;
  std::string did;
  std::string column;
  std::string value;
};

// A device list entry an administration frame decides.
struct Device {
  std::string deviceId;
  int cycleId, fwMajor, fwMinor, hwId, seat, btPower, txPow, vBat;
};

struct EdgeCase {
  std::string name;
  std::vector<Bytes> frames;
  std::size_t edge;  // the frame that is placed in the chunks
  std::size_t rows;  // rows committed, with the last cycle's
  std::vector<Cell> cells;
  std::vector<Device> devices = {};
};

inline void PrintTo(const EdgeCase& edgeCase, std::ostream* out) {
  *out << edgeCase.name;
}

// Ranging frames of the cases' ordinary traffic: one group of one value per tag.
inline Bytes plain(const Bytes& anchor, std::uint16_t cycle, const std::vector<Bytes>& tags,
                   std::uint16_t firstTof, std::uint8_t signal = 0x21) {
  std::vector<Bytes> entries;
  for (std::size_t i = 0; i < tags.size(); ++i)
    entries.push_back(tagEntry(tags[i], signal, {static_cast<std::uint16_t>(firstTof + i)}));
  return wire::ranging(Ranging{.device = anchor, .cycle = cycle, .groups = {group(1, entries)}});
}

inline std::vector<EdgeCase> edgeCases() {
  std::vector<EdgeCase> cases;

  // A ranging packet's impacts belong to the cycle before it: its tag's period-15 row there.
  cases.push_back({"ImpactThenThreeSpareBytes",
                   {plain(kA1, 1, {kT1}, 1001), plain(kA1, 2, {kT1}, 2001),
                    wire::ranging({.device = kA2,
                                   .cycle = 2,
                                   .groups = {group(1, {tagEntry(kT1, 0x53, {2002})})},
                                   .tail = wire::join({impact(kT1, 7, 9), {0xAA, 0xBB, 0xCC}})})},
                   2,
                   32,
                   {{1, 15, "7E0BC1", "class_", "hit"},
                    {1, 15, "7E0BC1", "params", "HCO: 7, MBY: 9"},
                    {1, 14, "7E0BC1", "class_", ""},
                    {2, 1, "7E0BC1", "dida2a", "A20002"},
                    {2, 1, "7E0BC1", "tof1", "2002"},
                    {2, 1, "7E0BC1", "tof2", ""},
                    {2, 1, "7E0BC1", "trssi", "3"},
                    {2, 1, "7E0BC1", "arrsi", "5"}}});

  cases.push_back(
      {"TwelveBytesAfterTheGroupsAreTwoImpactsAndTwoSpareBytes",
       {plain(kA1, 1, {kT1, kT2}, 1001), plain(kA1, 2, {kT1, kT2}, 2001),
        wire::ranging({.device = kA2,
                       .cycle = 2,
                       .groups = {group(1, {tagEntry(kT1, 0x21, {2101})})},
                       .tail = wire::join({impact(kT1, 1, 2), impact(kT2, 3, 4), {0x7E, 0x0B}})}),
        plain(kA3, 2, {kT2}, 2201)},
       2,
       64,
       {{1, 15, "7E0BC1", "params", "HCO: 1, MBY: 2"},
        {1, 15, "7E0BC2", "class_", "hit"},
        {1, 15, "7E0BC2", "params", "HCO: 3, MBY: 4"},
        {2, 1, "7E0BC1", "tof1", "2101"},
        {2, 2, "7E0BC2", "dida2a", "A30003"},
        {2, 2, "7E0BC2", "tof1", "2201"}}});

  cases.push_back({"FourBytesAfterTheGroupsAreNoImpact",
                   {plain(kA1, 1, {kT1}, 1001), plain(kA1, 2, {kT1}, 2001),
                    wire::ranging({.device = kA2,
                                   .cycle = 2,
                                   .groups = {group(1, {tagEntry(kT1, 0x21, {2002})})},
                                   .tail = {0x7E, 0x0B, 0xC1, 0x07}})},
                   2,
                   32,
                   {{1, 15, "7E0BC1", "class_", ""},
                    {1, 15, "7E0BC1", "params", ""},
                    {2, 1, "7E0BC1", "tof1", "2002"}}});

  // Without groups nothing after byte 23 is read, but the packet still counts as the cycle's
  // second: the next packet fills period 2.
  cases.push_back({"NoGroupsWithATail",
                   {plain(kA1, 1, {kT1}, 1001), plain(kA1, 2, {kT1}, 2001),
                    wire::ranging({.device = kA2,
                                   .cycle = 2,
                                   .peer = kA3,
                                   .peerSignal = 0x4C,
                                   .peerTofs = {301, 302, 303, 304},
                                   .tail = wire::join({group(1, {tagEntry(kT1, 0x21, {9999})}),
                                                       impact(kT1, 5, 6), impact(kT1, 5, 6)})}),
                    plain(kA3, 2, {kT1}, 2003)},
                   2,
                   33,
                   {{1, 15, "7E0BC1", "class_", ""},
                    {1, 15, "7E0BC1", "params", ""},
                    {2, kA2ARow, "A30003", "dida2a", "A20002"},
                    {2, kA2ARow, "A30003", "tof1", "301"},
                    {2, kA2ARow, "A30003", "tof2", "302"},
                    {2, kA2ARow, "A30003", "tof3", ""},
                    {2, kA2ARow, "A30003", "tof7", "303"},
                    {2, kA2ARow, "A30003", "tof8", "304"},
                    {2, kA2ARow, "A30003", "arrsi", "12"},
                    {2, kA2ARow, "A30003", "trssi", "4"},
                    {2, 1, "7E0BC1", "dida2a", ""},
                    {2, 1, "7E0BC1", "tof1", ""},
                    {2, 2, "7E0BC1", "dida2a", "A30003"},
                    {2, 2, "7E0BC1", "tof1", "2003"}}});

  cases.push_back(
      {"NoValuesPerTag",
       {wire::ranging(
            {.device = kA1,
             .cycle = 1,
             .groups = {group(0x00, {tagEntry(kT1, 0x12, {}), tagEntry(kT2, 0x34, {})})}}),
        wire::ranging(
            {.device = kA2,
             .cycle = 1,
             .groups = {group(0x00, {tagEntry(kT2, 0x56, {}), tagEntry(kT1, 0x78, {})})}}),
        wire::ranging(
            {.device = kA3, .cycle = 1, .groups = {group(0x01, {tagEntry(kT1, 0x9A, {1003})})}})},
       1,
       32,
       {{1, 0, "7E0BC1", "dida2a", "A10001"},
        {1, 0, "7E0BC1", "tof1", ""},
        {1, 0, "7E0BC2", "dida2a", "A10001"},
        {1, 1, "7E0BC2", "dida2a", "A20002"},
        {1, 1, "7E0BC2", "tof1", ""},
        {1, 1, "7E0BC2", "trssi", "6"},
        {1, 1, "7E0BC2", "arrsi", "5"},
        {1, 1, "7E0BC1", "trssi", "8"},
        {1, 1, "7E0BC1", "arrsi", "7"},
        {1, 2, "7E0BC1", "tof1", "1003"}}});

  // Bits 6 and 7 of a group's first byte are not part of its values per tag: 0xC3 is 3.
  cases.push_back(
      {"GroupHeaderBitsSixAndSeven",
       {wire::ranging({.device = kA1,
                       .cycle = 1,
                       .groups = {group(0xC3, {tagEntry(kT1, 0x11, {1101, 1102, 1103}),
                                               tagEntry(kT2, 0x22, {1201, 1202, 1203})})}}),
        wire::ranging({.device = kA2,
                       .cycle = 1,
                       .groups = {group(0x83, {tagEntry(kT1, 0x33, {2101, 2102, 2103})}),
                                  group(0x41, {tagEntry(kT2, 0x44, {2201})})}}),
        plain(kA3, 1, {kT2, kT1}, 3001)},
       0,
       32,
       {{1, 0, "7E0BC1", "tof1", "1101"},
        {1, 0, "7E0BC1", "tof3", "1103"},
        {1, 0, "7E0BC1", "tof4", ""},
        {1, 0, "7E0BC2", "tof2", "1202"},
        {1, 0, "7E0BC2", "tof3", "1203"},
        {1, 1, "7E0BC1", "tof3", "2103"},
        {1, 1, "7E0BC2", "tof1", "2201"},
        {1, 1, "7E0BC2", "tof2", ""},
        {1, 2, "7E0BC2", "tof1", "3001"},
        {1, 2, "7E0BC1", "tof1", "3002"}}});

  // The second group's entries follow the first's: every entry of both is the packet's.
  cases.push_back(
      {"TwoGroupsOfTwoAndThreeTags",
       {wire::ranging(
            {.device = kA1,
             .cycle = 1,
             .groups = {group(1, {tagEntry(kT1, 0x21, {1001}), tagEntry(kT2, 0x21, {1002})}),
                        group(2,
                              {tagEntry(kT3, 0x21, {1003, 1013}), tagEntry(kT4, 0x21, {1004, 1014}),
                               tagEntry(kT5, 0x21, {1005, 1015})})}}),
        wire::ranging(
            {.device = kA2,
             .cycle = 1,
             .groups = {group(2, {tagEntry(kT5, 0x65, {2005, 2015}),
                                  tagEntry(kT1, 0x61, {2001, 2011})}),
                        group(1, {tagEntry(kT2, 0x62, {2002}), tagEntry(kT3, 0x63, {2003}),
                                  tagEntry(kT4, 0x64, {2004})})}}),
        plain(kA3, 1, {kT4}, 3004)},
       1,
       80,
       {{1, 0, "7E0BC2", "tof1", "1002"},
        {1, 0, "7E0BC3", "tof2", "1013"},
        {1, 0, "7E0BC5", "tof1", "1005"},
        {1, 0, "7E0BC5", "tof2", "1015"},
        {1, 1, "7E0BC5", "tof2", "2015"},
        {1, 1, "7E0BC5", "trssi", "5"},
        {1, 1, "7E0BC1", "tof1", "2001"},
        {1, 1, "7E0BC1", "tof2", "2011"},
        {1, 1, "7E0BC2", "tof1", "2002"},
        {1, 1, "7E0BC2", "tof2", ""},
        {1, 1, "7E0BC4", "tof1", "2004"},
        {1, 1, "7E0BC4", "trssi", "4"},
        {1, 1, "7E0BC4", "arrsi", "6"},
        {1, 2, "7E0BC4", "tof1", "3004"}}});

  // An entry without an id still takes its bytes; it makes no rows and fills none.
  cases.push_back({"ZeroTagId",
                   {wire::ranging({.device = kA1,
                                   .cycle = 1,
                                   .groups = {group(2, {tagEntry(kNoId, 0xFF, {9999, 9998}),
                                                        tagEntry(kT1, 0x12, {1001, 1011})})}}),
                    wire::ranging({.device = kA2,
                                   .cycle = 1,
                                   .groups = {group(1, {tagEntry(kT1, 0x21, {2001}),
                                                        tagEntry(kNoId, 0x21, {2999}),
                                                        tagEntry(kT2, 0x21, {2002})})}}),
                    plain(kA3, 1, {kT1}, 3001)},
                   0,
                   16,
                   {{1, 0, "7E0BC1", "dida2a", "A10001"},
                    {1, 0, "7E0BC1", "tof1", "1001"},
                    {1, 0, "7E0BC1", "tof2", "1011"},
                    {1, 1, "7E0BC1", "tof1", "2001"},
                    {1, 2, "7E0BC1", "tof1", "3001"}}});

  // Impacts A, no id, B: the list ends at the entry without an id.
  cases.push_back({"ZeroIdEndsTheImpacts",
                   {plain(kA1, 1, {kT1, kT2}, 1001), plain(kA1, 2, {kT1, kT2}, 2001),
                    wire::ranging({.device = kA2,
                                   .cycle = 2,
                                   .groups = {group(1, {tagEntry(kT1, 0x21, {2002})})},
                                   .tail = wire::join({impact(kT1, 11, 12), impact(kNoId, 13, 14),
                                                       impact(kT2, 15, 16)})}),
                    plain(kA3, 2, {kT2}, 2202)},
                   2,
                   64,
                   {{1, 15, "7E0BC1", "class_", "hit"},
                    {1, 15, "7E0BC1", "params", "HCO: 11, MBY: 12"},
                    {1, 15, "7E0BC2", "class_", ""},
                    {1, 15, "7E0BC2", "params", ""},
                    {2, 2, "7E0BC2", "tof1", "2202"}}});

  // A packet's impacts are written once for each of its tag entries, an entry without an id
  // included; a packet without entries writes none.
  cases.push_back(
      {"ZeroTagIdAloneStillWritesTheImpacts",
       {plain(kA1, 1, {kT1, kT2}, 1001), plain(kA1, 2, {kT1, kT2}, 2001),
        wire::ranging({.device = kA2,
                       .cycle = 2,
                       .groups = {group(1, {tagEntry(kNoId, 0x21, {2999})})},
                       .tail = impact(kT1, 21, 22)}),
        wire::ranging(
            {.device = kA3, .cycle = 2, .groups = {group(1, {})}, .tail = impact(kT2, 23, 24)})},
       2,
       64,
       {{1, 15, "7E0BC1", "class_", "hit"},
        {1, 15, "7E0BC1", "params", "HCO: 21, MBY: 22"},
        {1, 15, "7E0BC2", "class_", ""},
        {2, 1, "7E0BC1", "dida2a", ""},
        {2, 1, "7E0BC2", "dida2a", ""}}});

  // Without a peer id there is no anchor-to-anchor row; the tags still count.
  cases.push_back({"ZeroPeerId",
                   {wire::ranging({.device = kA1,
                                   .cycle = 1,
                                   .peer = kA2,
                                   .peerSignal = 0x21,
                                   .peerTofs = {11, 12, 13, 14},
                                   .groups = {group(1, {tagEntry(kT1, 0x21, {1001})})}}),
                    wire::ranging({.device = kA2,
                                   .cycle = 1,
                                   .peer = kNoId,
                                   .peerSignal = 0x43,
                                   .peerTofs = {21, 22, 23, 24},
                                   .groups = {group(1, {tagEntry(kT1, 0x65, {2001})})}}),
                    wire::ranging({.device = kA3,
                                   .cycle = 1,
                                   .peer = kA1,
                                   .peerSignal = 0x87,
                                   .peerTofs = {31, 32, 33, 34},
                                   .groups = {group(1, {tagEntry(kT1, 0x21, {3001})})}})},
                   1,
                   18,
                   {{1, kA2ARow, "A20002", "dida2a", "A10001"},
                    {1, kA2ARow, "A20002", "tof8", "14"},
                    {1, kA2ARow, "A20002", "arrsi", "1"},
                    {1, kA2ARow, "A20002", "trssi", "2"},
                    {1, kA2ARow, "A10001", "dida2a", "A30003"},
                    {1, kA2ARow, "A10001", "tof1", "31"},
                    {1, kA2ARow, "A10001", "arrsi", "7"},
                    {1, kA2ARow, "A10001", "trssi", "8"},
                    {1, 1, "7E0BC1", "dida2a", "A20002"},
                    {1, 1, "7E0BC1", "tof1", "2001"},
                    {1, 1, "7E0BC1", "trssi", "5"},
                    {1, 1, "7E0BC1", "arrsi", "6"},
                    {1, 2, "7E0BC1", "tof1", "3001"}}});

  // Administration frames make no rows: they fill the device list and leave the ranging
  // around them alone.
  const auto adminCase = [&](const std::string& name, std::size_t frameLength) {
    cases.push_back({name,
                     {plain(kA1, 1, {kT1}, 1001),
                      wire::admin({.device = kA1,
                                   .cycle = 10000,
                                   .fwMajor = 2,
                                   .fwMinor = 15,
                                   .hwId = 71,
                                   .seat = 4,
                                   .btPower = 5,
                                   .txPow = 6,
                                   .vBat = 200,
                                   .frameLength = frameLength}),
                      wire::admin({.device = kT1,
                                   .cycle = 4660,
                                   .fwMajor = 1,
                                   .fwMinor = 2,
                                   .hwId = 119,
                                   .seat = 9,
                                   .btPower = 10,
                                   .txPow = 11,
                                   .vBat = 128,
                                   .frameLength = frameLength,
                                   .filler = 0x01}),
                      plain(kA2, 1, {kT1}, 2001)},
                     1,
                     16,
                     {{1, 0, "7E0BC1", "tof1", "1001"}, {1, 1, "7E0BC1", "tof1", "2001"}},
                     {{"A10001", 10000, 2, 15, 71, 4, 5, 6, 200},
                      {"7E0BC1", 4660, 1, 2, 119, 9, 10, 11, 128}}});
  };
  adminCase("AdminFrameOfExactly62Bytes", 62);
  adminCase("AdminFrameLongerThan62Bytes", 97);

  // Samples of 18 and 11 bits with the bits after the last one set: they are no sample.
  cases.push_back({"InertialSpareBits",
                   {wire::inertial(5, kT1, 1, {-1, 131071, -131072}, 18, true),
                    wire::inertial(7, kT1, 1, {-1, -1024, 1023, 5}, 11, true),
                    plain(kA1, 1, {kT1}, 1001, 0x43)},
                   0,
                   16,
                   {{1, 0, "7E0BC1", "ax", "-1"},
                    {1, 0, "7E0BC1", "ay", "131071"},
                    {1, 0, "7E0BC1", "az", "-131072"},
                    {1, 1, "7E0BC1", "ax", ""},
                    {1, 0, "7E0BC1", "mx", "-1"},
                    {1, 0, "7E0BC1", "my", "-1024"},
                    {1, 0, "7E0BC1", "mz", "1023"},
                    {1, 1, "7E0BC1", "mx", "5"},
                    {1, 1, "7E0BC1", "my", ""},
                    {1, 0, "7E0BC1", "dida2a", "A10001"},
                    {1, 0, "7E0BC1", "tof1", "1001"},
                    {1, 0, "7E0BC1", "trssi", "3"},
                    {1, 0, "7E0BC1", "arrsi", "4"}}});

  // 40 samples: periods 0 to 12 whole, the x of period 13, nothing after. Sample i is 1000 + i,
  // negative for odd i.
  std::vector<int> forty;
  for (int i = 0; i < 40; ++i) forty.push_back(i % 2 ? -(1000 + i) : 1000 + i);
  cases.push_back({"FortyInertialSamples",
                   {wire::inertial(5, kT1, 1, forty, 18), plain(kA1, 1, {kT1}, 1001)},
                   0,
                   16,
                   {{1, 0, "7E0BC1", "ax", "1000"},
                    {1, 0, "7E0BC1", "ay", "-1001"},
                    {1, 0, "7E0BC1", "az", "1002"},
                    {1, 12, "7E0BC1", "ax", "1036"},
                    {1, 12, "7E0BC1", "ay", "-1037"},
                    {1, 12, "7E0BC1", "az", "1038"},
                    {1, 13, "7E0BC1", "ax", "-1039"},
                    {1, 13, "7E0BC1", "ay", ""},
                    {1, 13, "7E0BC1", "az", ""},
                    {1, 14, "7E0BC1", "ax", ""},
                    {1, 15, "7E0BC1", "az", ""},
                    {1, 0, "7E0BC1", "tof1", "1001"}}});

  // More than 48 samples: the first 48 fill the 16 periods, the rest are passed over. Sample i
  // is 10 i - 300 for the accelerometer, 7 i + 1 for the gyroscope (whose 49 samples of 19 bits
  // leave 5 spare bits).
  std::vector<int> accel, gyro;
  for (int i = 0; i < 52; ++i) accel.push_back(10 * i - 300);
  for (int i = 0; i < 49; ++i) gyro.push_back(7 * i + 1);
  cases.push_back({"MoreThan48InertialSamples",
                   {wire::inertial(5, kT1, 1, accel, 18), wire::inertial(6, kT1, 1, gyro, 19),
                    plain(kA1, 1, {kT1}, 1001)},
                   0,
                   16,
                   {{1, 0, "7E0BC1", "ax", "-300"},
                    {1, 10, "7E0BC1", "ay", "10"},
                    {1, 15, "7E0BC1", "ax", "150"},
                    {1, 15, "7E0BC1", "ay", "160"},
                    {1, 15, "7E0BC1", "az", "170"},
                    {1, 0, "7E0BC1", "gx", "1"},
                    {1, 15, "7E0BC1", "gx", "316"},
                    {1, 15, "7E0BC1", "gz", "330"},
                    {1, 0, "7E0BC1", "tof1", "1001"}}});

  // A 9-byte inertial frame holds no sample: its device's rows are opened all the same, and an
  // accelerometer frame of a new cycle commits the open one.
  cases.push_back({"NineByteInertialFrame",
                   {plain(kA1, 1, {kT1}, 1001), wire::inertial(5, kT2, 2, {}, 18),
                    wire::inertial(6, kT2, 2, {}, 19), plain(kA1, 2, {kT2}, 2001, 0x31)},
                   1,
                   32,
                   {{1, 0, "7E0BC1", "tof1", "1001"},
                    {2, 0, "7E0BC2", "ax", ""},
                    {2, 0, "7E0BC2", "gx", ""},
                    {2, 0, "7E0BC2", "dida2a", "A10001"},
                    {2, 0, "7E0BC2", "tof1", "2001"},
                    {2, 0, "7E0BC2", "trssi", "1"},
                    {2, 0, "7E0BC2", "arrsi", "3"},
                    {2, 15, "7E0BC2", "az", ""}}});
  return cases;
}

// Where the case's unusual frame lies in the chunks that carry it.
enum class Place { Anywhere, ChunkStart, ChunkMiddle, ChunkEnd, HeaderSplit, TypeByteAlone };

inline const char* placeName(Place place) {
  switch (place) {
    case Place::Anywhere:
      return "anywhere";
    case Place::ChunkStart:
      return "chunk start";
    case Place::ChunkMiddle:
      return "chunk middle";
    case Place::ChunkEnd:
      return "chunk end";
    case Place::HeaderSplit:
      return "header split";
    case Place::TypeByteAlone:
      return "type byte alone";
  }
  return "";
}

constexpr std::size_t kWholeStream = 0;  // one chunk

struct Feed {
  std::size_t chunk;
  Place place;
};

inline std::vector<Feed> feeds() {
  std::vector<Feed> out{
      {1, Place::Anywhere}, {2, Place::Anywhere}, {kWholeStream, Place::Anywhere}};
  for (std::size_t chunk : {7, 64})
    for (Place place : {Place::ChunkStart, Place::ChunkMiddle, Place::ChunkEnd, Place::HeaderSplit,
                        Place::TypeByteAlone})
      out.push_back({chunk, place});
  return out;
}

// Where the frame of `length` bytes starts within its first chunk; nullopt when it cannot lie
// there (a frame longer than the chunk has no middle).
inline std::optional<std::size_t> offsetInChunk(Place place, std::size_t chunk,
                                                std::size_t length) {
  switch (place) {
    case Place::Anywhere:
    case Place::ChunkStart:
      return 0;
    case Place::ChunkMiddle:
      if (length + 2 > chunk) return std::nullopt;
      return (chunk - length) / 2;
    case Place::ChunkEnd:
      return (chunk - length % chunk) % chunk;
    case Place::HeaderSplit:
      return chunk - 2;
    case Place::TypeByteAlone:
      return chunk - 1;
  }
  return std::nullopt;
}

inline std::string cellText(const MeasurementRow& row, const std::string& column) {
  const RowFieldMap json = row.fieldMap(nullAsEmptyText);
  const SqlValue* value = json.find(column);
  return value ? sqlValueText(*value, "") : "<no column " + column + ">";
}

inline void expectCells(const std::vector<MeasurementRow>& rows, const EdgeCase& edgeCase) {
  for (const Cell& cell : edgeCase.cells) {
    std::optional<std::int64_t> period;
    if (cell.period != kA2ARow) period = cell.period;
    std::vector<const MeasurementRow*> matches;
    for (const MeasurementRow& row : rows)
      if (row.cycleId == cell.cycle && row.periodId == period && row.did == cell.did)
        matches.push_back(&row);
    const std::string where = "cycle " + std::to_string(cell.cycle) + ", period " +
                              (period ? std::to_string(*period) : "none") + ", did " + cell.did;
    ASSERT_EQ(matches.size(), 1u) << where;
    EXPECT_EQ(cellText(*matches.front(), cell.column), cell.value)
        << where << ", column " << cell.column;
  }
}

// The case's frames behind a frame of a type that carries nothing, sized so that the unusual
// frame lies where `feed` wants it, and a ranging frame of a later cycle, without a tag or a
// peer, that commits the last cycle; nothing when the frame cannot lie there.
inline std::optional<Bytes> placedStream(const EdgeCase& edgeCase, const Feed& feed) {
  std::size_t edgeOffset = 0;
  for (std::size_t i = 0; i < edgeCase.edge; ++i) edgeOffset += edgeCase.frames[i].size();
  const std::size_t edgeLength = edgeCase.frames[edgeCase.edge].size();
  const std::optional<std::size_t> target = offsetInChunk(feed.place, feed.chunk, edgeLength);
  if (!target) return std::nullopt;
  const std::size_t chunk = feed.chunk == kWholeStream ? 1 : feed.chunk;
  const std::size_t lead = wire::filler(0).size() + edgeOffset;
  Bytes stream = wire::filler((*target + chunk - lead % chunk) % chunk);
  for (const Bytes& frame : edgeCase.frames) wire::append(stream, frame);
  wire::append(stream, wire::ranging({.device = kA3, .cycle = 900}));
  return stream;
}

inline std::string feedName(const Feed& feed) {
  return std::string("chunk ") +
         (feed.chunk == kWholeStream ? "whole" : std::to_string(feed.chunk)) + ", " +
         placeName(feed.place);
}

}  // namespace velk::testing::edges
