#include "core/watch/site_watch.h"

#include <gtest/gtest.h>

#include "core/output/live_payloads.h"
#include "core/watch/watch_address.h"

namespace velk {
namespace {

// The publisher's own payloads, so that the watch reads what a station really sends.
std::string anchorsOf(const std::string& station) {
  LayoutEvent layout{15'000'000, {{"5A01", 0, 0}, {"5A02", 8012, 0}, {"5A03", 7950, 6021}}};
  SiteFrame frame;
  frame.offsetX = 1000;
  DeviceNameMap names{{"5A01", "north door"}};
  return withStation(layoutPayload(layout, frame, &names), station);
}

std::string rawOf(const std::string& tag, std::int64_t x, std::int64_t y,
                  const std::string& station) {
  RawPositionEvent raw;
  raw.timeMicros = 15'360'000;
  raw.tagId = tag;
  raw.x = x;
  raw.y = y;
  DeviceNameMap names{{"7B10", "forklift 2"}};
  PayloadContext context{std::nullopt, &names};
  return withStation(rawPositionPayload(raw, std::nullopt, context), station);
}

std::string trackOf(const std::string& tag, const std::string& station) {
  TrackCycleEvent track;
  track.timeMicros = 16'160'000;
  track.tagId = tag;
  track.periods[0] = TrackPoint{4198, 2870};
  track.periods[3] = TrackPoint{4203, 2872};
  SiteFrame frame;
  frame.offsetY = -500;
  return withStation(trackCyclePayload(track, frame), station);
}

TEST(SiteWatch, KeepsEachStationsAnchorsAndTagsApartOnOneMap) {
  SiteWatch watch("velk");
  for (const std::string station : {"S1", "S2"}) {
    EXPECT_FALSE(watch.take("velk/" + station + "/anchors", anchorsOf(station), 1).problem);
    EXPECT_FALSE(
        watch.take("velk/" + station + "/tags/7B10/raw", rawOf("7B10", 4210, 2875, station), 2)
            .problem);
  }
  const auto track = watch.take("velk/S2/tags/7B10/track", trackOf("7B10", "S2"), 3);
  ASSERT_EQ(track.change.kind, WatchChange::Kind::Track);
  EXPECT_EQ(track.change.tag, "S2/7B10");
  ASSERT_EQ(track.change.points.size(), 2u);
  EXPECT_DOUBLE_EQ(track.change.points[1].x, 4203);
  EXPECT_DOUBLE_EQ(track.change.points[1].y, 2372);

  ASSERT_EQ(watch.stations().size(), 2u);
  const WatchedStation& s2 = watch.stations().at("S2");
  EXPECT_EQ(s2.name, "S2");
  EXPECT_EQ(s2.frame, "site");
  EXPECT_DOUBLE_EQ(*s2.tags.at("7B10").y, 2372);
  const std::vector<LocatedAnchor> anchors = watch.siteAnchors();
  ASSERT_EQ(anchors.size(), 6u);
  EXPECT_EQ(anchors[0].id, "S1/5A01");
  EXPECT_DOUBLE_EQ(anchors[0].x, 1000);  // in the site frame, as published
  EXPECT_EQ(anchors[3].id, "S2/5A01");
  EXPECT_EQ(watch.labelOf("S1/5A01"), "north door · S1");
  EXPECT_EQ(watch.labelOf("S1/7B10"), "forklift 2 · S1");
}

TEST(SiteWatch, FollowsZonesAlertsStatusAndAClearedLayout) {
  SiteWatch watch("velk");
  watch.take("velk/S1/status", withStation(statusPayload(true, "0.1.0", 0), "S1"), 0);
  watch.take("velk/S1/anchors", anchorsOf("S1"), 0);
  watch.take("velk/S1/tags/7B10/raw", rawOf("7B10", 1, 2, "S1"), 0);
  ZoneCrossingEvent zone;
  zone.tagId = "7B10";
  zone.zone = "bay 1";
  zone.event = "enter";
  watch.take("velk/S1/tags/7B10/zone", withStation(zoneCrossingPayload(zone), "S1"), 0);
  EXPECT_EQ(watch.labelOf("S1/7B10"), "forklift 2 · S1 · bay 1");
  watch.take("velk/S1/alerts",
             R"({"active":[{"kind":"tag lost","device":"7B10","name":"forklift 2","zone":null,)"
             R"("since":32000000,"text":"forklift 2 (7B10) lost: not heard for 10 s"}]})",
             0);
  const WatchedStation& s1 = watch.stations().at("S1");
  EXPECT_EQ(s1.state, "online");
  ASSERT_EQ(s1.alerts.size(), 1u);
  EXPECT_EQ(s1.alerts[0].text, "forklift 2 (7B10) lost: not heard for 10 s");
  zone.event = "leave";
  watch.take("velk/S1/tags/7B10/zone", zoneCrossingPayload(zone), 0);
  EXPECT_EQ(watch.labelOf("S1/7B10"), "forklift 2 · S1");
  watch.take("velk/S1/alerts", "", 0);  // the retained alerts removed: none holds
  EXPECT_TRUE(s1.alerts.empty());
  const auto cleared = watch.take("velk/S1/anchors", clearedLayoutPayload(24'000'000), 0);
  EXPECT_EQ(cleared.change.kind, WatchChange::Kind::Anchors);
  EXPECT_TRUE(watch.siteAnchors().empty());
  watch.take("velk/S1/status", withStation(statusPayload(false, "0.1.0", std::nullopt), "S1"), 0);
  EXPECT_EQ(s1.state, "offline");
}

TEST(SiteWatch, SaysAMalformedMessageOncePerTopicAndChangesNothing) {
  SiteWatch watch("velk");
  watch.take("velk/S1/tags/7B10/raw", rawOf("7B10", 10, 20, "S1"), 0);
  const char* bad[] = {
      "not json",
      "[1,2]",
      R"({"tag":"7B10","x":"ten","y":20})",
      R"({"tag":7,"x":1,"y":2})",
      R"({"x":1,"y":2})",
      "{\"tag\":\"7B10\",\"x\":1,\"y\":2,\"name\":\"\xff\"}",
      R"({"tag":"7B10","x":1,"y":2,"station":5})",
  };
  for (const char* payload : bad) {
    SCOPED_TRACE(payload);
    SiteWatch fresh("velk");
    const auto outcome = fresh.take("velk/S1/tags/7B10/raw", payload, 0);
    ASSERT_TRUE(outcome.problem);
    EXPECT_NE(outcome.problem->find("velk/S1/tags/7B10/raw: message ignored"), std::string::npos);
    EXPECT_EQ(outcome.change.kind, WatchChange::Kind::None);
    // The same topic again: not said twice.
    EXPECT_FALSE(fresh.take("velk/S1/tags/7B10/raw", payload, 0).problem);
    EXPECT_EQ(fresh.stations().at("S1").malformed, 2u);

    EXPECT_TRUE(watch.take("velk/S1/tags/7B10/raw", payload, 5).change.kind ==
                WatchChange::Kind::None);
    EXPECT_DOUBLE_EQ(*watch.stations().at("S1").tags.at("7B10").x, 10);
  }
  // Bad lists and zone events.
  const std::pair<const char*, const char*> others[] = {
      {"velk/S1/anchors", R"({"anchors":[{"id":"5A01","x":1}]})"},
      {"velk/S1/anchors", R"({"anchors":{}})"},
      {"velk/S1/tags/7B10/track", R"({"tag":"7B10","points":[1]})"},
      {"velk/S1/tags/7B10/zone", R"({"zone":"bay 1","event":"stay"})"},
      {"velk/S1/alerts", R"({"active":[{"kind":"tag lost"}]})"},
      {"velk/S1/status", R"({"version":"0.1.0"})"},
  };
  for (const auto& [topic, payload] : others) {
    SCOPED_TRACE(payload);
    SiteWatch fresh("velk");
    EXPECT_TRUE(fresh.take(topic, payload, 0).problem);
  }
  // A good message on a topic said bad clears it: the next bad one is said again.
  watch.take("velk/S1/tags/7B10/raw", rawOf("7B10", 10, 20, "S1"), 0);
  EXPECT_TRUE(watch.take("velk/S1/tags/7B10/raw", "{", 0).problem);
  // Other programs' topics are not the watch's business.
  EXPECT_FALSE(watch.take("velk/S1/notes", "anything", 0).problem);
}

TEST(WatchAddress, TakesTheBrokerAndPrefixFromOneUrl) {
  const auto none = [](const char*) { return std::optional<std::string>(); };
  struct Case {
    const char* url;
    const char* text;  // the address as shown, or the error's start
    const char* prefix;
  };
  const Case good[] = {
      {"mqtt://localhost", "mqtt://localhost:1883/velk", "velk"},
      {"mqtt://localhost/", "mqtt://localhost:1883/velk", "velk"},
      {"mqtt://127.0.0.1:2000/site", "mqtt://127.0.0.1:2000/site", "site"},
      {"mqtt://[::1]:2000/site/hall", "mqtt://[::1]:2000/site/hall", "site/hall"},
      {"mqtts://broker.site/velk", "mqtts://broker.site:8883/velk", "velk"},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(c.url);
    const WatchAddressResult result = resolveWatchAddress(c.url, {}, none);
    ASSERT_TRUE(result.address) << result.error;
    EXPECT_EQ(result.address->text(), c.text);
    EXPECT_EQ(result.address->prefix, c.prefix);
  }
  const Case bad[] = {
      {"http://localhost/velk", "--watch: unknown scheme 'http'", ""},
      {"mqtt://localhost/velk/#", "--watch: 'velk/#' holds a wildcard", ""},
      {"mqtt://localhost/velk//a", "--watch: 'velk//a' has an empty level", ""},
      {"mqtt://localhost/velk?x=1", "--watch: the URL has a query", ""},
      {"mqtt://user:secret@localhost/velk", "--watch: the URL must not hold a user", ""},
      {"mqtt://localhost:0/velk", "--watch: port '0'", ""},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.url);
    const WatchAddressResult result = resolveWatchAddress(c.url, {}, none);
    EXPECT_FALSE(result.address);
    EXPECT_EQ(result.error.rfind(c.text, 0), 0u) << result.error;
    EXPECT_EQ(result.error.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace velk
