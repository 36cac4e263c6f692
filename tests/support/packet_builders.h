/*
 * Builds decoded packets directly as structs and captures solver requests, so a test can drive a
 * stage without wire bytes or a running worker. Tags made first are handed to the ranging builder,
 * which derives the list's counts from them. Whatever the stage then sends stays in the recorder,
 * in order, to be filtered by request type.
 */
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/measurement_row.h"
#include "core/protocol/packets.h"
#include "core/solver/worker_messages.h"

namespace velk::testing {

// Records what a stage sends to its worker.
class RecordingPort final : public SolverInbox {
 public:
  void send(SolverRequest request) override { requests.push_back(std::move(request)); }
  void pingWorker() override { ++isolateReady; }

  // The requests of one kind, in the order sent.
  template <class Kind>
  std::vector<Kind> sent() const {
    std::vector<Kind> result;
    // Matches are copied, so the recording stays whole and can be queried again for another kind.
    for (const SolverRequest& request : requests)
      if (const auto* kind = std::get_if<Kind>(&request)) result.push_back(*kind);
    return result;
  }
  std::vector<TagPositionRequest> tagRequests() const { return sent<TagPositionRequest>(); }
  std::vector<AnchorPlacementRequest> anchorRequests() const {
    return sent<AnchorPlacementRequest>();
  }

  std::vector<SolverRequest> requests;
  int isolateReady = 0;
};

inline TofTag tag(const std::string& id, std::vector<int> tofs, int trssi = 1, int arrsi = 2) {
  TofTag entry;
  entry.tagId = id;
  entry.tofs = std::move(tofs);
  entry.trssi = trssi;
  entry.arrsi = arrsi;
  return entry;
}

inline RangingPacket ranging(const std::string& anchor, int cycle, std::vector<TofTag> tags,
                             std::optional<std::string> peer = std::nullopt) {
  RangingPacket packet;
  packet.deviceId = anchor;
  packet.cycleId = cycle;
  packet.peerRanging.peerId = std::move(peer);
  packet.peerRanging.signal = 0x5A;
  packet.peerRanging.tofs = {100, 101, 102, 103};
  if (!tags.empty()) {
    TagList list;
    // The first tag's count stands for the whole list: three tags of two values give 2 here and a
    // tag count of 3. Both sizes are read before the move below empties `tags`.
    list.valuesPerTag = static_cast<int>(tags.front().tofs.size());
    list.tagCount = static_cast<int>(tags.size());
    list.tofTags = std::move(tags);
    packet.tagLists = {list};
    packet.groupCount = 1;
  }
  return packet;
}

inline InertialPacket inertial(const std::string& device, int cycle, int count, int first = 1) {
  InertialPacket data;
  data.deviceId = device;
  data.cycleId = cycle;
  // Values rise by one: count 3 and first 5 give 5, 6, 7; a count of 0 leaves them empty.
  for (int i = 0; i < count; ++i) data.values.push_back(first + i);
  return data;
}

// The value of a present, non-null companion field.
template <class T>
T valueOf(const Field<T>& field) {
  // A failed expectation does not end the test, so the next line checks again and falls back to
  // T{} instead of dereferencing an empty optional.
  EXPECT_TRUE(field.has_value() && field->has_value());
  return field.has_value() && field->has_value() ? **field : T{};
}

template <class T>
bool absentOrNull(const Field<T>& field) {
  return !field.has_value() || !field->has_value();
}

}  // namespace velk::testing
