/*
 * Turns the true motion of the tags in one cycle into the bytes a receiver would hand over,
 * stamped with their delivery times. makeCycle gathers whole frames in time order from the
 * administration, inertial and ranging builders, lets the optional variations alter them, and
 * joins frames of equal time into one delivery. The random streams and models carry their state
 * from call to call, so a cycle's bytes depend on the cycles made before it. Battery levels are
 * the exception: after construction they follow from the cycle index alone.
 */
#include "sim/cycle_traffic.h"

#include <algorithm>
#include <utility>

#include "core/protocol/encoders.h"
#include "core/protocol/packets.h"

namespace velk::sim {
namespace {

// Cycles per unit of battery lost: anchors hang on mains-backed packs, tags on small cells.
constexpr std::int64_t kAnchorDrainCycles = 4500;
constexpr std::int64_t kTagDrainCycles = 1125;
constexpr int kBluetoothPower = 4;
constexpr int kUwbPower = 51;

}  // namespace

// Each source of chance gets its own stream from the one scene seed, so a change in how often one
// draws leaves the values of the others alone.
CycleTraffic::CycleTraffic(const SceneConfig& config, std::vector<AnchorPlacement> anchors,
                           std::vector<TagDevice> tags)
    : config_(config),
      anchors_(std::move(anchors)),
      tags_(std::move(tags)),
      ranging_(config, Random::forStream(config.seed, streams::kNoise),
               Random::forStream(config.seed, streams::kSignal)),
      imu_(Random::forStream(config.seed, streams::kImu)),
      traffic_(Random::forStream(config.seed, streams::kTraffic)) {
  if (config_.frameVariations)
    variations_.emplace(Random::forStream(config.seed, streams::kFrameVariations));
  // Anchors start at 235 to 255 and tags at 200 to 255. Anchors must be filled in first, because
  // batteryLevel uses the device number as the index here.
  for (std::size_t i = 0; i < anchors_.size(); ++i)
    batteryStart_.push_back(235 + traffic_.below(21));
  for (std::size_t i = 0; i < tags_.size(); ++i) batteryStart_.push_back(200 + traffic_.below(56));
}

// Device numbers run through the anchors and then the tags. The division drops the remainder, so a
// tag that starts at 200 still reports 200 in cycle 1124, and 198 in cycle 2250 (2250 / 1125 = 2).
// The level stops at 0.
int CycleTraffic::batteryLevel(std::size_t device, std::int64_t cycleIndex) const {
  const bool anchor = device < anchors_.size();
  const std::int64_t drained = cycleIndex / (anchor ? kAnchorDrainCycles : kTagDrainCycles);
  return static_cast<int>(std::max<std::int64_t>(0, batteryStart_.at(device) - drained));
}

Bytes CycleTraffic::adminFrame(std::size_t device, const CycleTruth& truth) const {
  const bool anchor = device < anchors_.size();
  AdminRecord info;
  info.idBytes = anchor ? anchors_[device].id : tags_[device - anchors_.size()].id;
  info.deviceId = deviceIdText(info.idBytes);
  info.cycleId = truth.cycleId;
  info.fwMajor = kFirmwareMajor;
  info.fwMinor = kFirmwareMinor;
  info.hwId = anchor ? kAnchorHwId : kTagHwId;
  // Seats count from 1 within each kind: with 4 anchors, device 5 is the second tag and gets seat
  // 2.
  info.cycle.seat = static_cast<int>(anchor ? device : device - anchors_.size()) + 1;
  info.bt.btPower = kBluetoothPower;
  info.uwb.txPow = kUwbPower;
  info.sensorsData.vBat = batteryLevel(device, truth.index);
  return encodeAdminFrame(info);
}

double CycleTraffic::tagDistance(int anchor, int tag, const MotionState& state) const {
  // The motion state supplies only the floor position; the height is fixed per tag.
  const Vec3 tagPosition{state.position.x, state.position.y,
                         tags_[static_cast<std::size_t>(tag)].heightMm};
  return distance(anchors_[static_cast<std::size_t>(anchor)].position, tagPosition);
}

Bytes CycleTraffic::rangingFrame(int anchor, const std::vector<CycleMotion>& motion,
                                 CycleTruth& truth) {
  const int anchorCount = static_cast<int>(anchors_.size());
  const int tagCount = static_cast<int>(tags_.size());
  const auto& self = anchors_[static_cast<std::size_t>(anchor)];
  // The offset 1 + rotation stays between 1 and anchorCount - 1, so an anchor never ranges itself.
  // With 4 anchors, anchor 2 in cycle 4 has rotation 4 % 3 = 1 and ranges anchor (2 + 1 + 1) % 4 =
  // 0. At least two anchors are needed for the modulo.
  const int rotation = static_cast<int>(truth.index % (anchorCount - 1));
  const auto& peer = anchors_[static_cast<std::size_t>((anchor + 1 + rotation) % anchorCount)];

  TofFrameLayout layout;
  layout.deviceId = self.id;
  layout.cycleId = static_cast<std::uint16_t>(truth.cycleId);
  layout.peerId = peer.id;
  const double peerDistance = distance(self.position, peer.position);
  layout.a2aSignal = ranging_.signalByte(peerDistance);
  const int peerIndex = (anchor + 1 + rotation) % anchorCount;
  const double packetS =
      (static_cast<double>(truth.index) * config_.cycleMs + anchor * config_.cycleMs / 16.0) /
      1000.0;
  for (auto& value : layout.a2aTofs)
    value = ranging_.measureAnchorLink(anchor, peerIndex, packetS, peerDistance);

  TofGroupLayout group;
  // Must equal the number of values pushed per entry below, one for each of kTagValuePeriods.
  group.valuesPerTag = static_cast<std::uint8_t>(kTagValuePeriods.size());
  for (int tag = 0; tag < tagCount; ++tag) {
    const CycleMotion& tagMotion = motion[static_cast<std::size_t>(tag)];
    TofEntryLayout entry;
    entry.tagId = tags_[static_cast<std::size_t>(tag)].id;
    entry.signal = ranging_.signalByte(tagDistance(anchor, tag, tagMotion[0]));
    for (int period : kTagValuePeriods) {
      const double timeS =
          (static_cast<double>(truth.index) * config_.cycleMs + period * config_.cycleMs / 16.0) /
          1000.0;
      entry.tofs.push_back(ranging_.measureLink(
          anchor, tag, timeS,
          tagDistance(anchor, tag, tagMotion[static_cast<std::size_t>(period)])));
    }
    // Decided after the values are drawn, so the drop rate does not shift the noise of others.
    const bool inReach = config_.rangeLimitMm <= 0.0 ||
                         tagDistance(anchor, tag, tagMotion[0]) <= config_.rangeLimitMm;
    // The chance is asked first, so it is asked for tags out of reach too, and the range limit
    // does not change the later traffic draws.
    if (!traffic_.chance(config_.dropRate) && inReach) group.entries.push_back(std::move(entry));
  }
  // Added even when no tag was heard; varyRanging recognises that case by its empty groups.
  layout.groups.push_back(std::move(group));

  // All four values are drawn for every packet, impact or not, so the impact rate does not change
  // how many draws follow. The max keeps the bound positive in a scene without tags.
  const bool impact = traffic_.chance(config_.impactRate);
  const int impactTag = traffic_.below(std::max(tagCount, 1));
  const int hco = 1 + traffic_.below(255);
  const int mby = traffic_.below(256);
  if (impact && tagCount > 0) {
    const auto& tag = tags_[static_cast<std::size_t>(impactTag)];
    layout.impacts.push_back(
        {tag.id, static_cast<std::uint8_t>(hco), static_cast<std::uint8_t>(mby)});
    // Recorded whether or not the tag's own entry was dropped above.
    truth.impacts.push_back({self.idText, tag.idText, anchor, hco, mby});
  }
  if (variations_) {
    std::vector<IdBytes> tagIds;
    for (const TagDevice& tag : tags_) tagIds.push_back(tag.id);
    variations_->varyRanging(layout, tagIds);
  }
  return encodeTofFrame(layout);
}

Bytes CycleTraffic::inertialFrame(int type, const InertialPacket& data) {
  return variations_ ? variations_->inertialFrame(type, data) : encodeImuFrame(type, data);
}

std::vector<Delivery> CycleTraffic::makeCycle(const std::vector<CycleMotion>& motion,
                                              CycleTruth& truth) {
  std::vector<std::pair<Micros, Bytes>> frames;
  const Micros start = truth.periodTimes[0];
  // With anchorsSilentCycles at 3, cycles 0 to 2 carry no administration or ranging frames from
  // anchors, while tags send as usual.
  const bool anchorsOn = truth.index >= config_.anchorsSilentCycles;
  if (truth.index % config_.adminEveryCycles == 0) {
    for (std::size_t device = anchorsOn ? 0 : anchors_.size();
         device < anchors_.size() + tags_.size(); ++device) {
      frames.emplace_back(start, variations_ ? variations_->varyAdmin(adminFrame(device, truth))
                                             : adminFrame(device, truth));
    }
  }
  for (std::size_t tag = 0; tag < tags_.size(); ++tag) {
    InertialPacket data;
    data.deviceId = tags_[tag].idText;
    data.cycleId = truth.cycleId;
    data.values = imu_.accelerometer(motion[tag]);
    frames.emplace_back(start, inertialFrame(5, data));
    // Only the values are replaced between the three frames; the device and cycle ids carry over.
    data.values = imu_.gyroscope(motion[tag]);
    frames.emplace_back(start, inertialFrame(6, data));
    data.values = imu_.magnetometer(motion[tag]);
    frames.emplace_back(start, inertialFrame(7, data));
  }
  for (int anchor = 0; anchorsOn && anchor < static_cast<int>(anchors_.size()); ++anchor) {
    frames.emplace_back(truth.periodTimes[static_cast<std::size_t>(anchor)],
                        rangingFrame(anchor, motion, truth));
  }

  // Comes last because adding payload encodes the frame again, which would write the length bytes
  // anew.
  if (variations_)
    for (auto& frame : frames) frame.second = variations_->varyLengthSplit(std::move(frame.second));

  std::vector<Delivery> deliveries;
  for (auto& [time, bytes] : frames) {
    // Only the latest delivery is compared, so this relies on frames being in time order. Anchor 0
    // sends at period 0, so its packet joins the administration and inertial frames in the first
    // delivery.
    if (deliveries.empty() || deliveries.back().time != time) deliveries.push_back({time, {}});
    deliveries.back().bytes.insert(deliveries.back().bytes.end(), bytes.begin(), bytes.end());
  }
  return deliveries;
}

}  // namespace velk::sim
