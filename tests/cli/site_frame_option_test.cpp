// velk-cli replay with --site-frame: after the survey, the site frame kept for the anchors is
// held to the handedness of the layout it was aligned on, each survey's match is told on standard
// error, and the table, its CSV and the diagnostic lines stay as they are without it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "cli/simulated_session.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_test_subscriber.h"

namespace velk::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

struct Anchor {
  std::string id;
  double x = 0.0;
  double y = 0.0;
};

// The surveyed layout, from the anchors' parameter lines of the CSV.
std::vector<Anchor> layoutOfCsv(const fs::path& csv) {
  std::vector<Anchor> layout;
  const std::regex line(R"(DID:(\S+) X : (-?\d+) Y : (-?\d+) Z )");
  const std::string text = test::fileText(csv);
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    const std::string id = (*it)[1];
    bool seen = false;
    for (const Anchor& anchor : layout) seen = seen || anchor.id == id;
    if (!seen) layout.push_back({id, std::stod((*it)[2]), std::stod((*it)[3])});
  }
  return layout;
}

// A site-frames.json entry aligned on `alignedOn`: turned by 30 degrees and moved.
Json siteFramesFile(const std::vector<Anchor>& alignedOn, bool withAnchorSet = true) {
  Json entry{{"mirrored", false}, {"rotationDegrees", 30}, {"offsetX", 5000}, {"offsetY", -2000}};
  Json surveyed = Json::array();
  Json ids = Json::array();
  for (const Anchor& anchor : alignedOn) {
    surveyed.push_back({{"id", anchor.id}, {"x", anchor.x}, {"y", anchor.y}});
    ids.push_back(anchor.id);
  }
  entry["surveyedAnchors"] = surveyed;
  if (!withAnchorSet) return entry;
  entry["anchors"] = ids;
  return Json{{"sites", Json::array({entry})}};
}

class SiteFrameOption : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::freshTestDirectory("velk-site-frame");
    walk = test::simulateIntoSession(
        dir, {"--anchors", "5", "--tags", "2", "--cycles", "400", "--seed", "7"});
    ASSERT_TRUE(walk);
    layout = layoutOfCsv(walk->tableCsv);
    ASSERT_EQ(layout.size(), 5u);
    plain = test::runCliIn(
        dir, {"replay", (dir / "walk.cap").string(), "--csv", (dir / "plain.csv").string()},
        "plain");
    ASSERT_EQ(plain.status, 0) << plain.err;
  }

  test::CliOutcome replayWith(const Json& siteFrames, const std::string& name) {
    const fs::path file = dir / (name + ".json");
    std::ofstream(file) << siteFrames.dump();
    return test::runCliIn(dir,
                          {"replay", (dir / "walk.cap").string(), "--csv",
                           (dir / (name + ".csv")).string(), "--site-frame", file.string()},
                          name);
  }

  fs::path dir;
  std::optional<test::SimulatedSession> walk;
  std::vector<Anchor> layout;
  test::CliOutcome plain;
};

TEST_F(SiteFrameOption, EachSurveyIsToldHowItMatchesTheLayoutTheSiteWasAlignedOn) {
  std::vector<Anchor> mirrored = layout;
  for (Anchor& anchor : mirrored) anchor.y = -anchor.y;
  std::vector<Anchor> moved = layout;
  moved[3].x += 3000.0;
  std::vector<Anchor> others = layout;
  for (Anchor& anchor : others) anchor.id += "0";
  struct Case {
    const char* name;
    Json file;
    std::string line;
  };
  const Case cases[] = {
      {"same", siteFramesFile(layout), "matches the saved layout directly (farthest anchor "},
      {"mirrored", siteFramesFile(mirrored), "matches the saved layout mirrored (farthest anchor "},
      {"single", siteFramesFile(mirrored, false), "matches the saved layout mirrored"},
      {"moved", siteFramesFile(moved),
       "neither directly nor mirrored: anchor " + layout[3].id + " is "},
      {"others", siteFramesFile(others), "site frame: none is kept for the anchors "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::CliOutcome replayed = replayWith(c.file, c.name);
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_NE(replayed.err.find("velk-cli replay: site frame: "), std::string::npos)
        << replayed.err;
    EXPECT_NE(replayed.err.find(c.line), std::string::npos) << replayed.err;
    // The table, its CSV and the diagnostic lines keep the survey's own frame.
    std::string lines = plain.out;
    const std::string csvName = std::string(c.name) + ".csv";
    lines.replace(lines.rfind("plain.csv"), 9, csvName);
    EXPECT_EQ(replayed.out, lines);
    EXPECT_EQ(test::fileText(dir / (std::string(c.name) + ".csv")),
              test::fileText(dir / "plain.csv"));
  }
}

TEST_F(SiteFrameOption, ASurveyThatCameOutMirroredIsPublishedInTheSavedHandedness) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  test::MosquittoBroker broker;
  test::TestSubscriber subscriber(broker.port(), "hall/anchors");
  ASSERT_TRUE(subscriber.waitSubscribed());
  // Aligned on the mirror image of this survey: the anchors stood where the saved frame puts
  // the mirror image.
  std::vector<Anchor> mirrored = layout;
  for (Anchor& anchor : mirrored) anchor.y = -anchor.y;
  std::ofstream(dir / "site.json") << siteFramesFile(mirrored).dump();
  const test::CliOutcome replayed =
      test::runCliIn(dir,
                     {"replay", (dir / "walk.cap").string(), "--csv", (dir / "site.csv").string(),
                      "--site-frame", (dir / "site.json").string(), "--mqtt", broker.url(),
                      "--mqtt-prefix", "hall", "--mqtt-qos", "1"},
                     "site");
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  ASSERT_TRUE(subscriber.waitFor(
      [](const auto& messages) {
        for (const auto& message : messages)
          if (message.payload.find("\"frame\":\"site\"") != std::string::npos) return true;
        return false;
      },
      30s));
  Json anchors;
  for (const auto& message : subscriber.messages())
    if (message.payload.find("\"frame\":\"site\"") != std::string::npos)
      anchors = Json::parse(message.payload)["anchors"];
  ASSERT_EQ(anchors.size(), layout.size());
  const double turn = 30.0 * 3.14159265358979323846 / 180.0;
  for (const Json& anchor : anchors) {
    const auto then = std::find_if(mirrored.begin(), mirrored.end(),
                                   [&](const Anchor& a) { return a.id == anchor["id"]; });
    ASSERT_NE(then, mirrored.end());
    const double x = std::cos(turn) * then->x - std::sin(turn) * then->y + 5000.0;
    const double y = std::sin(turn) * then->x + std::cos(turn) * then->y - 2000.0;
    EXPECT_NEAR(anchor["x"].get<double>(), x, 2.0) << anchor.dump();
    EXPECT_NEAR(anchor["y"].get<double>(), y, 2.0) << anchor.dump();
  }
}

// The live run holds its live output to the site frame after its survey, as a replay does.
TEST(SiteFrameOptionOfRun, TheLiveOutputOfARunGoesOutInTheSiteFrame) {
  VELK_SKIP_WITHOUT_MOSQUITTO();
  const fs::path dir = test::freshTestDirectory("velk-run-site-frame");
  test::MosquittoBroker broker;
  test::TestSubscriber subscriber(broker.port(), "hall/anchors");
  ASSERT_TRUE(subscriber.waitSubscribed());
  std::ofstream(dir / "one.json") << R"({"rotationDegrees": 90, "offsetX": 1000, "offsetY": 0})";
  const pid_t run =
      test::startCli({{"run", "--demo", "--demo-anchors", "4", "--demo-tags", "1", "--session",
                       (dir / "s.velk").string(), "--site-frame", (dir / "one.json").string(),
                       "--mqtt", broker.url(), "--mqtt-prefix", "hall", "--for", "60"},
                      dir / "run.out",
                      dir / "run.err"});
  // The demo's survey is due 15 s after its first frame.
  const bool told = test::waitForText(dir / "run.err", "velk-cli run: site frame: ", 45s);
  const bool published = subscriber.waitFor(
      [](const auto& messages) {
        for (const auto& message : messages)
          if (message.payload.find("\"frame\":\"site\"") != std::string::npos) return true;
        return false;
      },
      10s);
  ::kill(run, SIGTERM);
  EXPECT_EQ(test::waitForCli(run), 0);
  EXPECT_TRUE(told) << test::fileText(dir / "run.err");
  EXPECT_NE(test::fileText(dir / "run.err").find("it keeps no surveyed layout"), std::string::npos);
  EXPECT_TRUE(published);
  // Standard output keeps the diagnostic lines alone.
  EXPECT_EQ(test::fileText(dir / "run.out").find("velk-cli run: site frame"), std::string::npos);
}

}  // namespace
}  // namespace velk::cli
