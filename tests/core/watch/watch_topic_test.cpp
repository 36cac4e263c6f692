/*
 * Runs a table of prefixes and topics through watchTopicOf and checks what it makes of each. The
 * station is whatever lies between the watched prefix and the levels that name the kind, so it can
 * span several levels. A topic that does not fit gives no value at all, rather than a default one.
 */
#include "core/watch/watch_topic.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

using Kind = WatchTopic::Kind;

struct TopicCase {
  const char* prefix;
  const char* topic;
  // When false, the station, kind and id after it are fillers that are never compared.
  bool read;
  const char* station;
  Kind kind;
  // The level that names one tag or device: in velk/S1/tags/7B10/raw it is 7B10.
  const char* id;
};

TEST(WatchTopic, ReadsTheStationAndKindOfEveryLiveOutputTopic) {
  const TopicCase cases[] = {
      {"velk", "velk/S1/status", true, "S1", Kind::Status, ""},
      {"velk", "velk/S1/anchors", true, "S1", Kind::Anchors, ""},
      {"velk", "velk/S1/alerts", true, "S1", Kind::Alerts, ""},
      {"velk", "velk/S1/tags/7B10/raw", true, "S1", Kind::Raw, "7B10"},
      {"velk", "velk/S1/tags/7B10/track", true, "S1", Kind::Track, "7B10"},
      {"velk", "velk/S1/tags/7B10/zone", true, "S1", Kind::Zone, "7B10"},
      {"velk", "velk/S1/devices/5A01", true, "S1", Kind::Device, "5A01"},
      // A station with a prefix of several levels under the watched one.
      {"site", "site/hall/a/tags/7B10/track", true, "hall/a", Kind::Track, "7B10"},
      // The watched prefix is one station's own.
      {"velk/S1", "velk/S1/anchors", true, "", Kind::Anchors, ""},
      {"velk/S1", "velk/S1/tags/7B10/raw", true, "", Kind::Raw, "7B10"},
      {"velk/S1", "velk/S1/devices/5A01", true, "", Kind::Device, "5A01"},
      // A station called like a kind is still a station.
      {"velk", "velk/tags/tags/7B10/raw", true, "tags", Kind::Raw, "7B10"},
      // Not the live output's.
      {"velk", "velk/S1/tags/7B10/other", false, "", Kind::Status, ""},
      {"velk", "velk/S1/tags//raw", false, "", Kind::Status, ""},
      {"velk", "velk/S1/something", false, "", Kind::Status, ""},
      {"velk", "velkS1/status", false, "", Kind::Status, ""},
      {"velk", "other/S1/status", false, "", Kind::Status, ""},
      {"velk", "velk", false, "", Kind::Status, ""},
      {"velk", "velk/S1/devices/", false, "", Kind::Status, ""},
  };
  for (const TopicCase& c : cases) {
    // Names the topic in a failure, since every row shares the same checks.
    SCOPED_TRACE(c.topic);
    const auto topic = watchTopicOf(c.prefix, c.topic);
    // A mismatch ends the whole test, so later rows do not run; it also keeps the checks below
    // from reading an absent value.
    ASSERT_EQ(topic.has_value(), c.read);
    if (!topic) continue;
    EXPECT_EQ(topic->station, c.station);
    EXPECT_EQ(topic->kind, c.kind);
    EXPECT_EQ(topic->id, c.id);
  }
}

}  // namespace
}  // namespace velk
