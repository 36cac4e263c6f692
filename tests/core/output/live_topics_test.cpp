/*
 * Checks how MQTT topics are put together from a prefix and a device id, and how a default prefix
 * is made from a capture or receiver name. Both paths replace characters that would split a level
 * or act as a wildcard.
 */
#include "core/output/live_topics.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(LiveTopics, NamesEveryTopicUnderThePrefix) {
  const LiveTopics topics("velk/hall");
  EXPECT_EQ(topics.status(), "velk/hall/status");
  EXPECT_EQ(topics.anchors(), "velk/hall/anchors");
  EXPECT_EQ(topics.raw("0A1B"), "velk/hall/tags/0A1B/raw");
  EXPECT_EQ(topics.track("0A1B"), "velk/hall/tags/0A1B/track");
  EXPECT_EQ(topics.device("C0FF"), "velk/hall/devices/C0FF");
}

TEST(LiveTopics, AnIdNeverLeavesItsLevelOrBecomesAWildcard) {
  // Replacement works byte by byte, so the two bytes C3 A9 give two underscores. An empty id
  // becomes one underscore, which keeps the level from being empty.
  const struct {
    const char* id;
    const char* level;
  } cases[] = {
      {"0A1B", "0A1B"}, {"a/b", "a_b"},  {"+", "_"},         {"#", "_"},   {"", "_"},
      {"a b", "a_b"},   {"\x01x", "_x"}, {"\xC3\xA9", "__"}, {"..", ".."}, {"A-1_z", "A-1_z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(topicLevel(c.id), c.level);
  }
  // The four characters after x each become an underscore, so the id stays one level.
  EXPECT_EQ(LiveTopics("p").raw("x/+/#"), "p/tags/x____/raw");
}

TEST(LiveTopics, DefaultPrefixIsTheCaptureOrReceiverName) {
  // The last path part counts, without its last extension: "site.a.cap" keeps "site.a". A leading
  // dot starts no extension, and a trailing slash is ignored.
  const struct {
    const char* name;
    const char* prefix;
  } cases[] = {
      {"captures/hall-2.velkcap", "velk/hall-2"},
      {"/dev/ttyUSB0", "velk/ttyUSB0"},
      {"demo", "velk/demo"},
      {"site.a.cap", "velk/site.a"},
      {".hidden", "velk/.hidden"},
      {"folder/", "velk/folder"},
      {"my capture+1.bin", "velk/my_capture_1"},
      {"", "velk/_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(defaultLivePrefix(c.name), c.prefix);
  }
}

}  // namespace
}  // namespace velk
