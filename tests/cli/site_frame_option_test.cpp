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
#include "cli/csv_table.h"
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

// A zone file of rectangles, each {name, left, bottom, right, top} in millimetres, with every
// corner taken through `corner` (the survey's frame to the file's).
struct Box {
  const char* name;
  double left, bottom, right, top;
};
template <typename Corner>
Json zoneFile(const char* frame, const std::vector<Box>& boxes, Corner corner) {
  Json zones = Json::array();
  for (const Box& box : boxes) {
    Json polygon = Json::array();
    for (const auto& [x, y] : {std::pair{box.left, box.bottom}, std::pair{box.right, box.bottom},
                               std::pair{box.right, box.top}, std::pair{box.left, box.top}}) {
      const auto [fx, fy] = corner(x, y);
      polygon.push_back({fx, fy});
    }
    zones.push_back({{"name", box.name}, {"polygon", polygon}});
  }
  return Json{{"frame", frame}, {"zones", zones}};
}

// The middle of the smoothed positions' range along one axis of the table (`column` "x" or "y"),
// half a millimetre off the whole millimetres a standing tag's track may keep to.
double middleOf(const fs::path& csv, const std::string& column) {
  const auto lines = test::readCsv(csv);
  const auto header = std::find(lines[0].begin(), lines[0].end(), column);
  const auto at = static_cast<std::size_t>(header - lines[0].begin());
  std::vector<double> values;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (at < lines[i].size() && !lines[i][at].empty()) values.push_back(std::stod(lines[i][at]));
  if (values.empty()) return 0.5;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return std::floor((*low + *high) / 2) + 0.5;
}

// A session's crossings as `velk-cli events --csv` lists them: tag, zone, event and time.
struct Crossing {
  std::string tag, zone, event;
  double seconds = 0.0;
};
std::vector<Crossing> crossingsOf(const std::string& csv) {
  std::vector<Crossing> crossings;
  const auto lines = test::parseCsv(csv);
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i].size() >= 6)
      crossings.push_back({lines[i][0], lines[i][1], lines[i][2], std::stod(lines[i][5])});
  return crossings;
}

// Zones kept in the site frame, as the desktop application keeps them, watched by a replay with
// the site frame: each survey takes them into its own frame in the handedness the site was
// aligned in, so they cross where the same zones given in the survey's frame do.
TEST_F(SiteFrameOption, ZonesInTheSiteFrameCrossWhereTheSameZonesInTheSurveyFrameDo) {
  // Halves of the floor through the middle of the tracks: the north half is no mirror image of
  // itself, so a zone taken into the wrong handedness crosses elsewhere.
  const double midX = middleOf(dir / "plain.csv", "x");
  const double midY = middleOf(dir / "plain.csv", "y");
  const std::vector<Box> boxes{{"east", midX, -60000, midX + 60000, 60000},
                               {"north", -60000, midY, 60000, midY + 60000}};
  std::ofstream(dir / "survey-zones.json") << zoneFile("survey", boxes, [](double x, double y) {
                                                return std::pair{x, y};
                                              }).dump();
  // The site was aligned on the mirror image of this survey, turned by 30 degrees and moved: a
  // point of this survey stands in the site where its mirror image did.
  std::vector<Anchor> mirrored = layout;
  for (Anchor& anchor : mirrored) anchor.y = -anchor.y;
  std::ofstream(dir / "frames.json") << siteFramesFile(mirrored).dump();
  const double turn = 30.0 * 3.14159265358979323846 / 180.0;
  std::ofstream(dir / "site-zones.json")
      << zoneFile("site", boxes, [turn](double x, double y) {
           return std::pair{std::cos(turn) * x + std::sin(turn) * y + 5000.0,
                            std::sin(turn) * x - std::cos(turn) * y - 2000.0};
         }).dump();

  const auto eventsOf = [this](const std::string& name, std::vector<std::string> zoneOptions) {
    std::vector<std::string> replay{"replay",    (dir / "walk.cap").string(),
                                    "--csv",     (dir / (name + ".csv")).string(),
                                    "--session", (dir / (name + ".velk")).string()};
    replay.insert(replay.end(), zoneOptions.begin(), zoneOptions.end());
    const test::CliOutcome replayed = test::runCliIn(dir, replay, name);
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    const test::CliOutcome listed = test::runCliIn(
        dir, {"events", (dir / (name + ".velk")).string(), "--csv", "-"}, name + "-events");
    EXPECT_EQ(listed.status, 0) << listed.err;
    return std::pair{replayed, listed.out};
  };
  const auto [inSurvey, surveyEvents] =
      eventsOf("in-survey", {"--zones", (dir / "survey-zones.json").string()});
  const auto [inSite, siteEvents] =
      eventsOf("in-site", {"--zones", (dir / "site-zones.json").string(), "--site-frame",
                           (dir / "frames.json").string()});
  const std::vector<Crossing> expected = crossingsOf(surveyEvents);
  ASSERT_GE(expected.size(), 2u) << surveyEvents;
  EXPECT_NE(surveyEvents.find(",north,"), std::string::npos) << surveyEvents;
  // The same crossings. The saved layout keeps whole millimetres, so the frame fitted to it may
  // stand a fraction of a millimetre off, and a track just at an edge cross it a period apart.
  const std::vector<Crossing> found = crossingsOf(siteEvents);
  ASSERT_EQ(found.size(), expected.size()) << siteEvents << "\n" << surveyEvents;
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].tag, expected[i].tag);
    EXPECT_EQ(found[i].zone, expected[i].zone);
    EXPECT_EQ(found[i].event, expected[i].event);
    EXPECT_NEAR(found[i].seconds, expected[i].seconds, 0.0101);
  }
  EXPECT_NE(inSite.err.find("matches the saved layout mirrored"), std::string::npos) << inSite.err;
  // The table and its diagnostic lines are the same whichever frame the zones came in.
  EXPECT_EQ(test::fileText(dir / "in-site.csv"), test::fileText(dir / "in-survey.csv"));

  // Aligned on this survey as it came out instead, the same site zones stand over its mirror
  // image: the north half is watched elsewhere.
  std::ofstream(dir / "frames.json") << siteFramesFile(layout).dump();
  const auto [unmirrored, otherEvents] =
      eventsOf("unmirrored", {"--zones", (dir / "site-zones.json").string(), "--site-frame",
                              (dir / "frames.json").string()});
  EXPECT_NE(otherEvents, surveyEvents);

  // Anchors no frame is kept for watch no zones given in the site frame, and say so.
  std::vector<Anchor> others = layout;
  for (Anchor& anchor : others) anchor.id += "0";
  std::ofstream(dir / "frames.json") << siteFramesFile(others).dump();
  const auto [unknown, noEvents] =
      eventsOf("unknown", {"--zones", (dir / "site-zones.json").string(), "--site-frame",
                           (dir / "frames.json").string()});
  EXPECT_EQ(test::parseCsv(noEvents).size(), 1u) << noEvents;
  EXPECT_NE(unknown.err.find("velk-cli replay: zones: no site frame is kept for the anchors "),
            std::string::npos)
      << unknown.err;

  // Without the site frame they are refused before anything is read.
  for (const char* command : {"replay", "run"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args{command, "--zones", (dir / "site-zones.json").string()};
    if (std::string(command) == "replay") {
      args.insert(args.begin() + 1,
                  {(dir / "walk.cap").string(), "--csv", (dir / "refused.csv").string()});
    } else {
      args.insert(args.end(), {"--demo", "--session", (dir / "refused.velk").string()});
    }
    const test::CliOutcome refused = test::runCliIn(dir, args, "refused");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("zones in the site frame need the site frame: give --site-frame"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir / "refused.csv"));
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

// A run watches zones given in the site frame as a replay does: from its first survey on, in
// that survey's frame.
TEST(SiteFrameOptionOfRun, ARunWatchesZonesGivenInTheSiteFrame) {
  const fs::path dir = test::freshTestDirectory("velk-run-site-zones");
  std::ofstream(dir / "one.json") << R"({"rotationDegrees": 90, "offsetX": 1000, "offsetY": 0})";
  std::ofstream(dir / "zones.json") << R"({"frame": "site", "zones": [{"name": "hall",
      "polygon": [[-1000000, -1000000], [1000000, -1000000], [1000000, 1000000],
                  [-1000000, 1000000]]}]})";
  const test::CliOutcome ran =
      test::runCliIn(dir,
                     {"run", "--demo", "--demo-anchors", "4", "--demo-tags", "1", "--session",
                      (dir / "s.velk").string(), "--site-frame", (dir / "one.json").string(),
                      "--zones", (dir / "zones.json").string(), "--for", "25"},
                     "run");
  ASSERT_EQ(ran.status, 0) << ran.err;
  const test::CliOutcome listed =
      test::runCliIn(dir, {"events", (dir / "s.velk").string(), "--csv", "-"}, "events");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find(",hall,enter,"), std::string::npos) << listed.out << ran.err;
}

}  // namespace
}  // namespace velk::cli
