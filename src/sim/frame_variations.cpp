#include "sim/frame_variations.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace velk::sim {
namespace {

// How often each variation is sent: often enough that a minute of traffic holds hundreds of each.
constexpr double kNoGroupWhereNoTag = 0.5;
constexpr double kZeroIdEntry = 0.1;
constexpr double kSplitGroups = 0.15;
constexpr double kGroupHeaderHighBits = 0.3;
constexpr double kZeroIdImpact = 0.1;
constexpr double kSpareBytes = 0.25;
constexpr double kExtraSamples = 0.15;
constexpr double kSpareBits = 0.2;
constexpr double kLongerAdmin = 0.2;
constexpr double kOtherLengthSplit = 0.2;

constexpr std::size_t kImpactLength = 5;
constexpr std::size_t kHeaderLength = 3;

Bytes randomBytes(Random& random, std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(static_cast<std::uint8_t>(random.below(256)));
  return out;
}

Bytes withMorePayload(const Bytes& frame, const Bytes& more) {
  Bytes payload(frame.begin() + kHeaderLength, frame.end());
  payload.insert(payload.end(), more.begin(), more.end());
  return encodeFrame(frame[0], payload);
}

}  // namespace

void FrameVariations::varyRanging(TofFrameLayout& layout, const std::vector<IdBytes>& tags) {
  const bool heardNoTag =
      std::all_of(layout.groups.begin(), layout.groups.end(),
                  [](const TofGroupLayout& group) { return group.entries.empty(); });
  if (heardNoTag && random_.chance(kNoGroupWhereNoTag)) {
    // Nothing after the group count is read: whatever follows, impacts included, is passed over.
    layout.groups.clear();
    layout.trailing = randomBytes(random_, 1 + static_cast<std::size_t>(random_.below(12)));
    return;
  }
  // Only beside entries with ids: a packet's impacts are written once per tag entry, with an id
  // or not, so a lone entry without one would write impacts that a packet without entries does
  // not.
  if (!layout.groups.empty() && !layout.groups.front().entries.empty() &&
      random_.chance(kZeroIdEntry)) {
    TofGroupLayout& group = layout.groups.front();
    TofEntryLayout entry;  // no id: it takes its bytes and names no tag
    entry.signal = static_cast<std::uint8_t>(random_.below(256));
    for (std::uint8_t i = 0; i < group.valuesPerTag; ++i)
      entry.tofs.push_back(static_cast<std::uint16_t>(random_.below(0x10000)));
    const auto at =
        static_cast<std::ptrdiff_t>(random_.below(static_cast<int>(group.entries.size()) + 1));
    group.entries.insert(group.entries.begin() + at, std::move(entry));
  }
  if (layout.groups.size() == 1 && layout.groups.front().entries.size() >= 2 &&
      random_.chance(kSplitGroups)) {
    TofGroupLayout& first = layout.groups.front();
    const auto at =
        static_cast<std::ptrdiff_t>(1 + random_.below(static_cast<int>(first.entries.size()) - 1));
    TofGroupLayout second;
    second.valuesPerTag = first.valuesPerTag;
    second.entries.assign(std::make_move_iterator(first.entries.begin() + at),
                          std::make_move_iterator(first.entries.end()));
    first.entries.erase(first.entries.begin() + at, first.entries.end());
    layout.groups.push_back(std::move(second));
  }
  for (TofGroupLayout& group : layout.groups) {
    if (random_.chance(kGroupHeaderHighBits))
      group.headerHighBits = static_cast<std::uint8_t>((1 + random_.below(3)) << 6);
  }
  if (!tags.empty() && random_.chance(kZeroIdImpact)) {
    // An impact without an id ends the list: the one behind it is never read.
    layout.impacts.push_back({IdBytes{}, static_cast<std::uint8_t>(random_.below(256)),
                              static_cast<std::uint8_t>(random_.below(256))});
    layout.impacts.push_back(
        {tags[static_cast<std::size_t>(random_.below(static_cast<int>(tags.size())))],
         static_cast<std::uint8_t>(1 + random_.below(255)),
         static_cast<std::uint8_t>(random_.below(256))});
  }
  if (random_.chance(kSpareBytes))
    layout.trailing =
        randomBytes(random_, 1 + static_cast<std::size_t>(random_.below(kImpactLength - 1)));
}

Bytes FrameVariations::inertialFrame(int type, InertialPacket data) {
  const int width = imuWidthForType(type);
  if (random_.chance(kExtraSamples)) {
    // Samples beyond the 16 periods' 48 are read and passed over.
    const int extra = 1 + random_.below(6);
    for (int i = 0; i < extra; ++i)
      data.values.push_back(random_.below(1 << width) - (1 << (width - 1)));
  }
  Bytes frame = encodeImuFrame(type, data);
  if (random_.chance(kSpareBits)) {
    // Bits after the last sample, fewer than a sample's: set in the last byte, or a byte more
    // where the samples end on a byte border (8 bits are fewer than any width's).
    const std::size_t usedInLastByte = data.values.size() * static_cast<std::size_t>(width) % 8;
    if (usedInLastByte != 0)
      frame.back() |= static_cast<std::uint8_t>(0xFF << usedInLastByte);
    else
      frame = withMorePayload(frame, {0xFF});
  }
  return frame;
}

Bytes FrameVariations::varyAdmin(Bytes frame) {
  if (!random_.chance(kLongerAdmin)) return frame;
  return withMorePayload(frame,
                         randomBytes(random_, 1 + static_cast<std::size_t>(random_.below(24))));
}

Bytes FrameVariations::varyLengthSplit(Bytes frame) {
  if (!random_.chance(kOtherLengthSplit)) return frame;
  const int length = frame[1] + frame[2];
  const int lowest = std::max(0, length - 255);
  const int highest = std::min(length, 255);
  const int a = lowest + random_.below(highest - lowest + 1);
  frame[1] = static_cast<std::uint8_t>(a);
  frame[2] = static_cast<std::uint8_t>(length - a);
  return frame;
}

}  // namespace velk::sim
