// velk-cli replay with --mqtt against a real broker: what a subscriber receives is exactly what
// the CSV holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "core/capture/timed_capture_writer.h"
#include "sim/scene_stream.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_subscriber.h"

namespace velk::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One CSV line split into fields; a quoted field may hold commas and doubled quotes.
std::vector<std::string> splitCsvLine(const std::string& line) {
  // Starts with one empty field, so an empty line still gives one field; each comma outside quotes
  // opens the next, and `a,,b` gives three fields with the middle one empty.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one: `"x""y"` becomes x"y. The second quote is
      // skipped here, or it would end the quoted part at the next step.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The CSV's rows as maps from column name to text.
std::vector<std::map<std::string, std::string>> readCsv(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  // getline cuts at the line feed only, so with CRLF line ends the last column's name and text
  // keep the carriage return. The columns looked up below stand before it.
  std::getline(in, line);
  const std::vector<std::string> header = splitCsvLine(line);
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = splitCsvLine(line);
    std::map<std::string, std::string> row;
    // An empty cell is kept as empty text, but a row shorter than the header has no entry for its
    // missing columns, and at() throws on those.
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

using SlotKey = std::tuple<std::string, std::int64_t, std::int64_t>;  // tag, cycle, period
using Point = std::pair<std::int64_t, std::int64_t>;

class ReplayLiveOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("velk-replay-mqtt-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run may have left under the same name; a leftover CSV would break the
    // checks that no file was written.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A simulated installation with reflected ranges and dropped entries, so that re-solves and
  // cycles without a position are part of what is published.
  fs::path simulatedCapture(std::int64_t cycles) {
    sim::SceneConfig config;
    config.anchorCount = 5;
    config.tagCount = 3;
    config.nlosRate = 0.05;
    config.dropRate = 0.05;
    // A fixed seed, so that repeated runs replay the same scene and the size floors in the tests
    // stay meaningful.
    config.seed = 17;
    sim::SceneStream stream(config, cycles);
    std::vector<TimedRecord> records;
    while (auto chunk = stream.next()) records.push_back({chunk->time, std::move(chunk->bytes)});
    const Bytes bytes = encodeTimedCapture(records);
    const fs::path path = dir / "hall.cap";
    // Closed when the function returns, so the capture is complete on disk before a caller replays
    // it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir;
};

// Builds the same maps twice, once from the CSV and once from the received messages, keyed by tag,
// cycle and period. Comparing them whole finds missing, extra and changed values alike.
TEST_F(ReplayLiveOutput, WhatArrivesIsWhatTheCsvHolds) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  test::TestSubscriber subscriber(broker.port(), "site/#");
  // The subscription has to stand before the replay publishes: a broker passes a message that is
  // not retained only to those subscribed at that moment.
  ASSERT_TRUE(subscriber.waitSubscribed());

  const fs::path capture = simulatedCapture(450);
  const fs::path csv = dir / "hall.csv";
  ASSERT_EQ(runReplayCommand({capture.string(), "--csv", csv.string(), "--mqtt", broker.url(),
                              "--mqtt-prefix", "site", "--mqtt-qos", "1"}),
            0);

  // What the table holds: raw positions (the origin is never stored), smoothed values, and the
  // anchors' parameter lines.
  std::map<SlotKey, Point> rawInTable;
  std::map<SlotKey, Point> smoothedInTable;
  std::map<std::string, Point> parameterLines;
  // Must match the whole params text. X and Y may be negative, Z has to be 110, and a later line
  // for the same anchor replaces the earlier one.
  const std::regex parameterLine(R"(DID:(\S+) X : (-?\d+) Y : (-?\d+) Z : 110 .*)");
  for (const auto& row : readCsv(csv)) {
    // Read before the periodId check below, so that a parameter line on a row without a period
    // counts too.
    if (std::smatch m; std::regex_match(row.at("params"), m, parameterLine))
      parameterLines[m[1]] = {std::stoll(m[2]), std::stoll(m[3])};
    if (row.at("periodId").empty()) continue;
    const SlotKey key{row.at("did"), std::stoll(row.at("cycleId")), std::stoll(row.at("periodId"))};
    if (!row.at("xu").empty()) {
      const Point raw{std::stoll(row.at("xu")), std::stoll(row.at("yu"))};
      // A 0,0 pair is left out of the expected values, so a raw position published at the origin
      // would show up as a difference at the end.
      if (raw != Point{0, 0}) rawInTable[key] = raw;
    }
    if (!row.at("x").empty())
      smoothedInTable[key] = {std::stoll(row.at("x")), std::stoll(row.at("y"))};
  }
  // Two empty maps are equal, so without these floors the comparison at the end could pass with
  // nothing published. The parameter lines must cover all five simulated anchors.
  ASSERT_GT(rawInTable.size(), 1000u);
  ASSERT_GT(smoothedInTable.size(), 1000u);
  ASSERT_EQ(parameterLines.size(), 5u);

  const auto rawCount = [](const std::vector<test::ReceivedMessage>& messages) {
    std::size_t count = 0;
    for (const auto& message : messages) count += message.topic.ends_with("/raw") ? 1 : 0;
    return count;
  };
  // The replay waited for the broker's acknowledgements; the subscriber may lag a little.
  ASSERT_TRUE(subscriber.waitFor(
      [&](const auto& messages) { return rawCount(messages) >= rawInTable.size(); }, 30s));
  // The wait above counts raw messages only and ends as soon as there are enough, so this pause
  // also lets the last tracks and anchor lists arrive.
  std::this_thread::sleep_for(200ms);  // anything beyond would be a repeat

  // The neighbouring literals join into one pattern, matched against the whole payload, so field
  // order and fixed values are checked too. The `re` delimiter is needed because the pattern
  // itself contains a bracket followed by a quote, which would end a plain raw string.
  const std::regex rawPayload(
      R"re(\{"time":\d+,"tag":"([^"]+)","cycle":(\d+),"period":(\d+),"frame":"survey",)re"
      R"re("x":(-?\d+),"y":(-?\d+),"anchors":\[.*\],"positioning":"specified",)re"
      // A replay has no wall clock of its own: "ts" is null.
      R"re("ts":null,"name":null\})re");
  // Covers only the start of a track payload. Tag and cycle are taken from it, and the points are
  // then searched for in what follows.
  const std::regex trackHead(R"re(\{"time":\d+,"tag":"([^"]+)","cycle":(\d+),"frame":"survey",)re");
  const std::regex trackPoint(R"(\{"period":(\d+),"x":(-?\d+),"y":(-?\d+)\})");
  const std::regex anchorEntry(R"re(\{"id":"([^"]+)","x":(-?\d+),"y":(-?\d+),"name":null\})re");

  std::map<SlotKey, Point> rawReceived;
  std::map<std::string, std::int64_t> lastCycleOfTag;
  std::map<SlotKey, Point> smoothedReceived;
  std::map<std::string, Point> anchorsReceived;
  for (const test::ReceivedMessage& message : subscriber.messages()) {
    std::smatch m;
    if (message.topic.ends_with("/raw")) {
      ASSERT_TRUE(std::regex_match(message.payload, m, rawPayload)) << message.payload;
      const std::string tag = m[1];
      const std::int64_t cycle = std::stoll(m[2]);
      EXPECT_EQ(message.topic, "site/tags/" + tag + "/raw");
      // emplace leaves an existing entry alone and returns false in second, so a slot delivered
      // twice fails here even if both values agree. QoS 1 by itself would permit such a repeat.
      const bool once = rawReceived
                            .emplace(SlotKey{tag, cycle, std::stoll(m[3])},
                                     Point{std::stoll(m[4]), std::stoll(m[5])})
                            .second;
      EXPECT_TRUE(once) << "twice: " << message.payload;
      // In the order computed: a tag's positions never go back to an earlier cycle.
      EXPECT_GE(cycle, lastCycleOfTag[tag]) << message.payload;
      // A tag not seen before starts at 0, below or equal to any cycle the pattern accepts.
      // Several periods share a cycle, so equal is fine: 7, 7, 8 passes and 8, 7 fails.
      lastCycleOfTag[tag] = cycle;
    } else if (message.topic.ends_with("/track")) {
      ASSERT_TRUE(std::regex_search(message.payload, m, trackHead)) << message.payload;
      const std::string tag = m[1];
      const std::int64_t cycle = std::stoll(m[2]);
      // A named copy, because the regex iterators point into the string for as long as the loop
      // runs.
      const std::string points = m.suffix();
      for (std::sregex_iterator it(points.begin(), points.end(), trackPoint), end; it != end;
           ++it) {
        // The last value of a cycle is the one the table keeps.
        smoothedReceived[{tag, cycle, std::stoll((*it)[1])}] = {std::stoll((*it)[2]),
                                                                std::stoll((*it)[3])};
      }
    } else if (message.topic == "site/anchors") {
      // Each anchor message replaces the set from the one before, so only the last list received
      // is compared with the table.
      anchorsReceived.clear();
      for (std::sregex_iterator it(message.payload.begin(), message.payload.end(), anchorEntry),
           end;
           it != end; ++it) {
        anchorsReceived[(*it)[1]] = {std::stoll((*it)[2]), std::stoll((*it)[3])};
      }
    }
  }

  // The sizes are compared separately because EXPECT_TRUE on the map equality reports only its
  // text, not the entries; a size difference tells lost or extra slots from changed values.
  EXPECT_EQ(rawReceived.size(), rawInTable.size());
  EXPECT_TRUE(rawReceived == rawInTable) << "raw positions differ from the CSV's xu, yu";
  EXPECT_EQ(smoothedReceived.size(), smoothedInTable.size());
  EXPECT_TRUE(smoothedReceived == smoothedInTable) << "tracks differ from the CSV's x, y";
  EXPECT_EQ(anchorsReceived, parameterLines);
}

// The capture is a valid one, so exit status 2 can only come from the settings. All cases share
// one CSV path, which has to stay absent throughout.
TEST_F(ReplayLiveOutput, BadSettingsStopBeforeTheReplayWithExitTwo) {
  const fs::path capture = simulatedCapture(5);
  const std::string csv = (dir / "x.csv").string();
  // In turn: a scheme that is not MQTT, a QoS of 2, a CA file that does not exist, a prefix
  // without a broker, and --mqtt without its value.
  for (const std::vector<std::string>& mqtt : std::vector<std::vector<std::string>>{
           {"--mqtt", "http://localhost"},
           {"--mqtt", "mqtt://localhost", "--mqtt-qos", "2"},
           {"--mqtt", "mqtts://localhost", "--mqtt-ca", (dir / "missing-ca.pem").string()},
           {"--mqtt-prefix", "p"},
           {"--mqtt"},
       }) {
    std::vector<std::string> args{capture.string(), "--csv", csv};
    // Appended last, so that the bare --mqtt of the final case has no argument behind it that
    // could be taken as its value.
    args.insert(args.end(), mqtt.begin(), mqtt.end());
    EXPECT_EQ(runReplayCommand(args), 2) << mqtt.back();
    EXPECT_FALSE(fs::exists(csv)) << mqtt.back();
  }
}

}  // namespace
}  // namespace velk::cli
