/*
 * Turns the callbacks of a frame pass into short texts and packet copies that a test can compare.
 * Each cut opens a new entry in frames with a placeholder text, and a packet callback then
 * overwrites that last entry, so a frame's cut has to come before its packet. The events list
 * keeps the order of all callbacks, including the end of the pass, while the packet vectors keep
 * the full data.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/intake/frame_pass.h"

namespace velk::testing_support {

// Records every call of a frame pass as one short text, in call order, plus the packets.
class RecordingHandler final : public FrameHandler {
 public:
  void onFrameCut() override {
    events.push_back("timer");
    // This push must precede the packet callbacks, because they write through frames.back(), which
    // is undefined on an empty vector.
    frames.push_back("no decoder");
  }
  void onRangingPacket(const RangingPacket& packet) override {
    events.push_back("tof " + packet.deviceId);
    ranging.push_back(packet);
    std::string text = "tof " + packet.deviceId + " " + std::to_string(packet.cycleId);
    for (const int tof : packet.peerRanging.tofs) text += "," + std::to_string(tof);
    // Tags of all lists run on in one flat text, so the borders between lists don't show. A tag
    // with no id is written as "-", and its times 5 and 6 give ";-,5,6".
    for (const auto& list : packet.tagLists) {
      for (const auto& tag : list.tofTags) {
        text += ";" + tag.tagId.value_or("-");
        for (const int tof : tag.tofs) text += "," + std::to_string(tof);
      }
    }
    for (const auto& impact : packet.impacts) {
      text +=
          "!" + impact.tagId + "," + std::to_string(impact.hco) + "," + std::to_string(impact.mby);
    }
    frames.back() = text;
  }
  void onAdminPacket(const AdminRecord& info) override {
    events.push_back("admin " + info.deviceId);
    admin.push_back(info);
    frames.back() = "admin " + info.deviceId + " " + std::to_string(info.cycleId) + " " +
                    std::to_string(info.hwId) + " " + std::to_string(info.sensorsData.vBat);
  }
  void onInertialPacket(const InertialPacket& data, InertialSensor sensor) override {
    const int type = frameTypeOf(sensor);
    events.push_back("imu" + std::to_string(type) + " " + data.deviceId);
    inertial.push_back(data);
    std::string text =
        "imu" + std::to_string(type) + " " + data.deviceId + " " + std::to_string(data.cycleId);
    for (const int value : data.values) text += "," + std::to_string(value);
    frames.back() = text;
  }
  void onPassDone() override { events.push_back("done"); }

  // Leaves the list empty, so the next check sees only later calls. The frames and packets stay.
  std::vector<std::string> takeEvents() { return std::exchange(events, {}); }

  std::vector<std::string> events;
  // One text per frame dispatched, with what its decoder read ("no decoder" for types 2 and 4).
  std::vector<std::string> frames;
  std::vector<RangingPacket> ranging;
  std::vector<AdminRecord> admin;
  std::vector<InertialPacket> inertial;
};

}  // namespace velk::testing_support
