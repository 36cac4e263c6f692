#pragma once

#include <string>
#include <string_view>

namespace velk {

// One topic level made from a device id or a name: MQTT's separators and wildcards ('/', '+',
// '#'), spaces, control and non-ASCII bytes become '_', so an odd id can never reach another
// device's topic or a subscriber's wildcard. An empty id becomes "_".
std::string topicLevel(std::string_view name);
// The same level appended to `out`.
void appendTopicLevel(std::string& out, std::string_view name);

// "velk/<name>": the capture's or receiver's name without folders or extension, as a topic level.
std::string defaultLivePrefix(std::string_view captureOrReceiverName);

// The topics of the live output under one prefix.
class LiveTopics {
 public:
  explicit LiveTopics(std::string prefix) : prefix_(std::move(prefix)) {}
  const std::string& prefix() const { return prefix_; }
  std::string status() const { return prefix_ + "/status"; }
  std::string anchors() const { return prefix_ + "/anchors"; }
  std::string alerts() const { return prefix_ + "/alerts"; }
  std::string raw(std::string_view tagId) const {
    return prefix_ + "/tags/" + topicLevel(tagId) + "/raw";
  }
  std::string track(std::string_view tagId) const {
    return prefix_ + "/tags/" + topicLevel(tagId) + "/track";
  }
  std::string zone(std::string_view tagId) const {
    return prefix_ + "/tags/" + topicLevel(tagId) + "/zone";
  }
  std::string device(std::string_view deviceId) const {
    return prefix_ + "/devices/" + topicLevel(deviceId);
  }
  // The same topics written into a string the caller keeps, so that a stream of messages names
  // its topics without allocating.
  void rawInto(std::string& out, std::string_view tagId) const { tagInto(out, tagId, "/raw"); }
  void trackInto(std::string& out, std::string_view tagId) const { tagInto(out, tagId, "/track"); }
  void deviceInto(std::string& out, std::string_view deviceId) const {
    out.assign(prefix_).append("/devices/");
    appendTopicLevel(out, deviceId);
  }

 private:
  void tagInto(std::string& out, std::string_view tagId, std::string_view kind) const {
    out.assign(prefix_).append("/tags/");
    appendTopicLevel(out, tagId);
    out.append(kind);
  }

  std::string prefix_;
};

}  // namespace velk
