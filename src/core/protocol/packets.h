#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/bytes.h"

namespace velk {

// ---- Ranging packets (frame type 1) ----

struct BasePacket {
  std::string deviceId;
  int cycleId = 0;  // 0..65535
  bool operator==(const BasePacket&) const = default;
};

struct PeerRanging {
  std::optional<std::string> peerId;  // absent when the id bytes are all zero
  int signal = 0;                     // 0..255
  std::vector<int> tofs;              // the four values in wire order
  bool operator==(const PeerRanging&) const = default;
};

struct TofTag {
  std::optional<std::string> tagId;  // absent when the id bytes are all zero
  int trssi = 0;                     // low 4 bits of the entry's signal byte
  int arrsi = 0;                     // high 4 bits
  std::vector<int> tofs;
  bool operator==(const TofTag&) const = default;
};

struct TagList {
  int valuesPerTag = 0;  // 0..63
  int tagCount = 0;      // 0..255
  std::vector<TofTag> tofTags;
  bool operator==(const TagList&) const = default;
};

struct TagImpact {
  std::string tagId;
  int hco = 0;
  int mby = 0;
  bool operator==(const TagImpact&) const = default;
};

struct Imu {
  bool operator==(const Imu&) const = default;
};

struct RangingPacket : BasePacket {
  PeerRanging peerRanging;
  // One element per group on the wire; every element is the same list, holding the entries of
  // all groups with the counts of the last group.
  std::vector<TagList> tagLists;
  int groupCount = 0;
  Imu imu;
  std::vector<TagImpact> impacts;
  bool operator==(const RangingPacket&) const = default;
};

// ---- Administration packets (frame type 3) ----

struct CycleSettings {
  int seat = 0;
  bool operator==(const CycleSettings&) const = default;
};
struct BluetoothSettings {
  int btPower = 0;
  bool operator==(const BluetoothSettings&) const = default;
};
struct RadioSettings {
  int txPow = 0;
  bool operator==(const RadioSettings&) const = default;
};
struct SensorReadings {
  int vBat = 0;
  bool operator==(const SensorReadings&) const = default;
};
struct MagnetometerBias {
  bool operator==(const MagnetometerBias&) const = default;
};
struct MagnetometerScale {
  bool operator==(const MagnetometerScale&) const = default;
};
struct AccelerometerBias {
  bool operator==(const AccelerometerBias&) const = default;
};
struct SensorsConfig {
  MagnetometerBias magnetoBias;
  MagnetometerScale magnetoScalar;
  AccelerometerBias accelerometerBias;
  bool operator==(const SensorsConfig&) const = default;
};

inline constexpr int kAnchorHwId = 71;
inline constexpr int kTagHwId = 119;

struct AdminRecord {
  IdBytes idBytes{};
  std::string deviceId;  // empty when the id bytes are all zero
  int cycleId = 0;
  int fwMajor = 0;
  int fwMinor = 0;
  int hwId = 0;
  std::array<std::uint8_t, 6> reservedAt11{};
  std::array<std::uint8_t, 4> reservedAt20{};
  std::array<std::uint8_t, 2> reservedAt36{};
  CycleSettings cycle;
  BluetoothSettings bt;
  RadioSettings uwb;
  SensorReadings sensorsData;
  SensorsConfig sensorsConfig;
  bool operator==(const AdminRecord&) const = default;
};

// ---- Inertial packets (frame types 5, 6, 7) ----

struct InertialPacket : BasePacket {
  std::vector<int> values;  // x, y, z of period g at 3g, 3g+1, 3g+2
  bool operator==(const InertialPacket&) const = default;
};

inline constexpr int kAccelerometerWidth = 18;
inline constexpr int kGyroscopeWidth = 19;
inline constexpr int kMagnetometerWidth = 11;

}  // namespace velk
