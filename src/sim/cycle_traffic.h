#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/bytes.h"
#include "core/runtime/event_loop.h"
#include "sim/frame_variations.h"
#include "sim/imu_model.h"
#include "sim/layout.h"
#include "sim/ranging_model.h"
#include "sim/truth.h"

namespace velk::sim {

// Bytes the receiver hands over at one time: whole frames, in stream order.
struct Delivery {
  Micros time{0};
  Bytes bytes;
};

struct TagDevice {
  IdBytes id{};
  std::string idText;
  double heightMm = 0.0;
};

// Makes the frames of one cycle from where everything was: administration frames (every few
// cycles) and each tag's inertial frames at the cycle's start, then the k-th anchor's ranging
// packet at period k. Each ranging packet ranges one peer anchor, chosen in rotation so that
// every ordered pair comes round every anchorCount - 1 cycles, and reports every tag it heard
// with the distances at periods 0, 1, 7 and 8.
class CycleTraffic {
 public:
  CycleTraffic(const SceneConfig& config, std::vector<AnchorPlacement> anchors,
               std::vector<TagDevice> tags);

  // `motion` holds one CycleMotion per tag; impacts sent are appended to truth.impacts.
  std::vector<Delivery> makeCycle(const std::vector<CycleMotion>& motion, CycleTruth& truth);

  // Battery level an administration frame reports in the cycle with this index.
  int batteryLevel(std::size_t device, std::int64_t cycleIndex) const;

  static constexpr std::array<int, 4> kTagValuePeriods = {0, 1, 7, 8};
  static constexpr std::uint8_t kFirmwareMajor = 3;
  static constexpr std::uint8_t kFirmwareMinor = 12;

 private:
  Bytes adminFrame(std::size_t device, const CycleTruth& truth) const;
  Bytes rangingFrame(int anchor, const std::vector<CycleMotion>& motion, CycleTruth& truth);
  double tagDistance(int anchor, int tag, const MotionState& state) const;
  Bytes inertialFrame(int type, const InertialPacket& data);

  SceneConfig config_;
  std::vector<AnchorPlacement> anchors_;
  std::vector<TagDevice> tags_;
  RangingModel ranging_;
  ImuModel imu_;
  Random traffic_;
  std::optional<FrameVariations> variations_;  // when the scene sends them
  std::vector<int> batteryStart_;              // anchors first, then tags
};

}  // namespace velk::sim
