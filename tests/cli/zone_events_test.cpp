#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_subscriber.h"

// Zones watched in a replay of a simulated walk: each tag's recorded zone events are the
// crossings of its true track.
namespace velk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Two bands across the whole floor, so that whether the survey came out mirrored (y negated)
// does not matter.
constexpr const char* kZones = R"({"frame": "survey", "zones": [
    {"name": "west", "polygon": [[4000, -30000], [7000, -30000], [7000, 30000], [4000, 30000]]},
    {"name": "middle", "polygon": [[9000, -30000], [12000, -30000], [12000, 30000], [9000, 30000]]}]})";

struct Crossing {
  std::string tag;
  std::string zone;
  std::string event;
  std::int64_t timeMicros = 0;  // from the first cycle
};

bool inBand(const std::string& zone, double x) {
  return zone == "west" ? (x >= 4000 && x <= 7000) : (x >= 9000 && x <= 12000);
}

// Where the true track changes sides, at the first sample on the new side.
std::vector<Crossing> trueCrossings(const fs::path& truthPath) {
  std::ifstream in(truthPath);
  const nlohmann::json truth = nlohmann::json::parse(in);
  std::vector<Crossing> crossings;
  std::map<std::pair<std::string, std::string>, bool> inside;
  const auto& cycles = truth["cycles"];
  for (const auto& cycle : cycles) {
    for (const auto& tag : cycle["tags"]) {
      const std::string id = tag["id"].get<std::string>();
      const auto& xs = tag["normalised"]["x"];
      for (std::size_t p = 0; p < xs.size(); ++p) {
        // Period times count from the first cycle.
        const auto time = cycle["periodUs"][p].get<std::int64_t>();
        for (const std::string zone : {"west", "middle"}) {
          const bool now = inBand(zone, xs[p].get<double>());
          auto [state, fresh] = inside.try_emplace({id, zone}, false);
          if (now != state->second) crossings.push_back({id, zone, now ? "enter" : "leave", time});
          state->second = now;
        }
      }
    }
  }
  return crossings;
}

// Simulates a walk of two tags (seed 11), replays it with the zones (and `replayOptions`) into
// a session and lists its events as CSV: the fields of each line, header first. Empty on failure.
std::vector<std::vector<std::string>> eventsOfReplayedWalk(
    const fs::path& dir, const std::string& cycles,
    const std::vector<std::string>& replayOptions = {}) {
  const fs::path capture = dir / "walk.cap";
  const auto simulated = test::runCliIn(
      dir,
      {"simulate", "--out", capture.string(), "--truth", (dir / "truth.json").string(), "--anchors",
       "4", "--tags", "2", "--cycles", cycles, "--seed", "11"},
      "simulate");
  if (simulated.status != 0) {
    ADD_FAILURE() << simulated.err;
    return {};
  }
  std::ofstream(dir / "zones.json") << kZones;
  const fs::path session = dir / "walk.session";
  std::vector<std::string> replay{
      "replay",    capture.string(), "--csv",   (dir / "walk.csv").string(),
      "--session", session.string(), "--zones", (dir / "zones.json").string()};
  replay.insert(replay.end(), replayOptions.begin(), replayOptions.end());
  const auto replayed = test::runCliIn(dir, replay, "replay");
  const auto listed = test::runCliIn(
      dir, {"events", session.string(), "--csv", (dir / "events.csv").string()}, "events");
  if (replayed.status != 0 || listed.status != 0) {
    ADD_FAILURE() << replayed.err << listed.err;
    return {};
  }
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(test::fileText(dir / "events.csv"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    rows.push_back(std::move(fields));
  }
  return rows;
}

TEST(ZoneEvents, ReplayedWalkCrossesZonesWhereTheTruthDoes) {
  const fs::path dir = test::freshTestDirectory("velk-zones");
  const std::vector<std::vector<std::string>> rows = eventsOfReplayedWalk(dir, "750");
  ASSERT_FALSE(rows.empty());
  // tag,zone,event,cycle,period,time_s,wall_time; the cycle ids count from 1, 80 ms apart.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"tag", "zone", "event", "cycle", "period", "time_s",
                                               "wall_time"}));
  std::vector<Crossing> recorded;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& fields = rows[i];
    ASSERT_GE(fields.size(), 5u);
    const std::string zone = fields[1];  // bare: no comma, quote or line break in it
    const std::int64_t time = (std::stoll(fields[3]) - 1) * 80'000 + std::stoll(fields[4]) * 5'000;
    recorded.push_back({fields[0], zone, fields[2], time});
  }
  const fs::path truth = dir / "truth.json";
  const std::vector<Crossing> expected = trueCrossings(truth);
  ASSERT_GT(expected.size(), 10u);
  // Per tag and zone, the same crossings in the same order, each within a second.
  for (const std::string tag : {"B70001", "B70002"}) {
    for (const std::string zone : {"west", "middle"}) {
      std::vector<Crossing> want;
      std::vector<Crossing> got;
      for (const Crossing& c : expected)
        if (c.tag == tag && c.zone == zone) want.push_back(c);
      for (const Crossing& c : recorded)
        if (c.tag == tag && c.zone == zone) got.push_back(c);
      // The track starts once the survey located the layout (15 s in): crossings before that
      // cannot be seen; one in the last second of the walk cannot be confirmed.
      const auto outOfView = [](const Crossing& c) {
        return c.timeMicros < 16'000'000 || c.timeMicros > 59'000'000;
      };
      std::erase_if(want, outOfView);
      std::erase_if(got, outOfView);
      ASSERT_EQ(got.size(), want.size()) << tag << " in " << zone;
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].event, want[i].event) << tag << " in " << zone << " #" << i;
        EXPECT_NEAR(static_cast<double>(got[i].timeMicros), static_cast<double>(want[i].timeMicros),
                    1e6)
            << tag << " in " << zone << " #" << i;
      }
    }
  }
  fs::remove_all(dir);
}

// What the live output says of the zones is what the session recorded.
TEST(ZoneEvents, LiveOutputPublishesEachRecordedEvent) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  test::TestSubscriber subscriber(broker.port(), "site/tags/+/zone");
  ASSERT_TRUE(subscriber.waitSubscribed());
  const fs::path dir = test::freshTestDirectory("velk-zones");
  const std::vector<std::vector<std::string>> rows =
      eventsOfReplayedWalk(dir, "500", {"--mqtt", broker.url(), "--mqtt-prefix", "site"});
  ASSERT_FALSE(rows.empty());

  // tag,zone,event,cycle,period,time_s,wall_time -> topic and payload.
  std::vector<std::pair<std::string, std::string>> expected;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& fields = rows[i];
    const auto micros = static_cast<std::int64_t>(std::llround(std::stod(fields[5]) * 1e6));
    expected.emplace_back("site/tags/" + fields[0] + "/zone",
                          "{\"zone\":\"" + fields[1] + "\",\"event\":\"" + fields[2] +
                              "\",\"cycle\":" + fields[3] + ",\"period\":" + fields[4] +
                              ",\"time\":" + std::to_string(micros) + ",\"ts\":null}");
  }
  ASSERT_GT(expected.size(), 3u);
  ASSERT_TRUE(subscriber.waitFor(
      [&](const auto& messages) { return messages.size() >= expected.size(); }, 30s));
  std::vector<std::pair<std::string, std::string>> received;
  for (const test::ReceivedMessage& message : subscriber.messages())
    received.emplace_back(message.topic, message.payload);
  EXPECT_EQ(received, expected);
  fs::remove_all(dir);
}

TEST(ZoneEvents, BadZoneFilesAreRefusedBeforeTheReplay) {
  const fs::path dir = test::freshTestDirectory("velk-zones");
  std::ofstream(dir / "site.json")
      << R"({"frame": "site", "zones": [{"name": "a", "polygon": [[0,0],[1,0],[1,1]]}]})";
  std::ofstream(dir / "bad.json") << R"({"frame": "survey", "zones": [{"name": "a"}]})";
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      // Without --site-frame nothing tells where the site frame stands.
      {(dir / "site.json").string(),
       "zones in the site frame need the site frame: give --site-frame"},
      {(dir / "bad.json").string(), "zone \"a\" has no polygon"},
      {(dir / "missing.json").string(), "cannot be read"},
  };
  for (const auto& c : cases) {
    const auto refused = test::runCliIn(dir, {"replay", (dir / "none.cap").string(), "--csv",
                                              (dir / "out.csv").string(), "--zones", c.file});
    EXPECT_EQ(refused.status, 2) << c.file;
    EXPECT_THAT(refused.err, HasSubstr(c.says));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velk
