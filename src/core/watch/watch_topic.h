#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk {

// Where a message of the live output came from, read from its topic under the watched prefix:
// the station's part of the topic (what lies between the prefix and the message's kind, "S1" for
// velk/S1/tags/7B10/track; empty when the prefix is one station's own) and the kind.
struct WatchTopic {
  enum class Kind { Status, Anchors, Alerts, Raw, Track, Zone, Device };
  std::string station;
  Kind kind = Kind::Status;
  std::string id;  // the tag's or device's topic level; empty for the others
};

// Nothing for a topic that is not one of the live output's under `prefix`.
std::optional<WatchTopic> watchTopicOf(std::string_view prefix, std::string_view topic);

}  // namespace velk
