#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/intake/frame_pass.h"

namespace velk::testing_support {

// Records every call of a frame pass as one short text, in call order, plus the packets.
class RecordingHandler final : public FrameHandler {
 public:
  void armSurveyTimer() override { events.push_back("timer"); }
  void onRangingPacket(const ProtocolTOF& packet) override {
    events.push_back("tof " + packet.deviceId);
    ranging.push_back(packet);
  }
  void onAdminPacket(const AdminRecord& info) override {
    events.push_back("admin " + info.deviceId);
    admin.push_back(info);
  }
  void onInertialPacket(const IMUData& data, int type) override {
    events.push_back("imu" + std::to_string(type) + " " + data.deviceId);
    inertial.push_back(data);
  }
  void onPassDone() override { events.push_back("done"); }

  std::vector<std::string> takeEvents() { return std::exchange(events, {}); }

  std::vector<std::string> events;
  std::vector<ProtocolTOF> ranging;
  std::vector<AdminRecord> admin;
  std::vector<IMUData> inertial;
};

}  // namespace velk::testing_support
