// `velk --watch`: three stations publish to one real broker on loopback (velk-cli replays, each
// with its own --station and site frame), and the watch window shows every station's anchors and
// tags on one map in the site's coordinates; it copes with the broker going away and coming back,
// and with messages it cannot read.
#include <gtest/gtest.h>
#include <mosquitto.h>

#include <QDir>
#include <QTest>
#include <cmath>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/watch/watch_window.h"
#include "cli/cli_process.h"
#include "support/mosquitto_broker.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// One station: its hall's place on the site (millimetres) and its capture's seed.
struct Station {
  std::string name;
  double hallX = 0.0;
  double hallY = 0.0;
  int seed = 1;
};

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// Publishes one message as another program would, and waits for the broker to take it.
void publishOnce(int port, const std::string& topic, const std::string& payload, bool retain) {
  mosquitto* client = mosquitto_new(nullptr, true, nullptr);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", port, 10), MOSQ_ERR_SUCCESS);
  int mid = 0;
  ASSERT_EQ(mosquitto_publish(client, &mid, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, retain),
            MOSQ_ERR_SUCCESS);
  for (int i = 0; i < 20; ++i) mosquitto_loop(client, 20, 1);
  mosquitto_disconnect(client);
  mosquitto_loop(client, 20, 1);
  mosquitto_destroy(client);
}

class SiteOfStations : public ::testing::Test {
 protected:
  void SetUp() override {
    VELK_SKIP_WITHOUT_MOSQUITTO();
    mosquitto_lib_init();
    dir = test::freshTestDirectory("velk-watch");
    broker = std::make_unique<test::MosquittoBroker>();
    const WatchAddressResult resolved = resolveWatchAddress(
        broker->url() + "/velk", {}, [](const char*) { return std::optional<std::string>(); });
    ASSERT_TRUE(resolved.address) << resolved.error;
    window = std::make_unique<WatchWindow>(*resolved.address, log);
    window->resize(1200, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->connected(); }, 10'000));
  }

  // The site frame that puts the station's survey where its anchors truly stand in its hall, and
  // where each anchor then is on the site.
  std::vector<Point> simulateAndAlign(const Station& station, int tags) {
    const std::string name = station.name;
    const test::CliOutcome simulated = test::runCliIn(
        dir,
        {"simulate", "--out", (dir / (name + ".cap")).string(), "--truth",
         (dir / (name + ".json")).string(), "--anchors", "4", "--tags", std::to_string(tags),
         "--cycles", "400", "--seed", std::to_string(station.seed)},
        name + "-simulate");
    EXPECT_EQ(simulated.status, 0) << simulated.err;
    std::ifstream in(dir / (name + ".json"));
    const Json truth = Json::parse(in);
    std::vector<Point> placed, surveyed;
    Json ids = Json::array(), surveyedJson = Json::array();
    for (const Json& anchor : truth["anchors"]) {
      placed.push_back({anchor["placed"]["x"].get<double>(), anchor["placed"]["y"].get<double>()});
      surveyed.push_back(
          {anchor["normalised"]["x"].get<double>(), anchor["normalised"]["y"].get<double>()});
      ids.push_back(anchor["id"]);
      surveyedJson.push_back(
          {{"id", anchor["id"]}, {"x", surveyed.back().x}, {"y", surveyed.back().y}});
    }
    // The survey puts the first anchor at its origin and the second on its x axis.
    const double turn = std::atan2(placed[1].y - placed[0].y, placed[1].x - placed[0].x);
    const auto onSite = [&](Point p, bool mirrored) {
      const double y = mirrored ? -p.y : p.y;
      return Point{std::cos(turn) * p.x - std::sin(turn) * y + placed[0].x,
                   std::sin(turn) * p.x + std::cos(turn) * y + placed[0].y};
    };
    const Point direct = onSite(surveyed[2], false);
    const bool mirrored = std::hypot(direct.x - placed[2].x, direct.y - placed[2].y) > 100.0;
    const Json entry{{"anchors", ids},
                     {"surveyedAnchors", surveyedJson},
                     {"mirrored", mirrored},
                     {"rotationDegrees", turn * 180.0 / 3.14159265358979323846},
                     {"offsetX", placed[0].x + station.hallX},
                     {"offsetY", placed[0].y + station.hallY}};
    std::ofstream(dir / (name + "-site.json")) << Json{{"sites", Json::array({entry})}}.dump();
    std::vector<Point> site;
    for (const Point& p : placed) site.push_back({p.x + station.hallX, p.y + station.hallY});
    return site;
  }

  pid_t startReplay(const Station& station, const std::vector<std::string>& more = {}) {
    const std::string name = station.name;
    std::vector<std::string> args{"replay",       (dir / (name + ".cap")).string(),
                                  "--csv",        (dir / (name + ".csv")).string(),
                                  "--station",    name,
                                  "--mqtt",       broker->url(),
                                  "--site-frame", (dir / (name + "-site.json")).string()};
    args.insert(args.end(), more.begin(), more.end());
    return test::startCli({args, dir / (name + ".out"), dir / (name + ".err")});
  }

  // Every station's tags and anchors reached the map.
  bool showsAll(const std::vector<Station>& stations, int tags) {
    window->takeIncoming();
    int tagsShown = 0;
    for (const Station& station : stations) {
      for (int t = 1; t <= tags; ++t) {
        char id[16];
        std::snprintf(id, sizeof id, "B7%04d", t);
        tagsShown += window->map().latestPosition(station.name + "/" + id) ? 1 : 0;
      }
    }
    return tagsShown == static_cast<int>(stations.size()) * tags &&
           window->map().layout().size() == stations.size() * 4;
  }
  // Every station has said all it had: its last message, "offline" from a replay that ended,
  // came after its positions.
  bool allSaid(const std::vector<Station>& stations, int tags) {
    if (!showsAll(stations, tags)) return false;
    for (const Station& station : stations) {
      const auto found = window->site().stations().find(station.name);
      if (found == window->site().stations().end() || found->second.state != "offline")
        return false;
    }
    return true;
  }

  void replayAll(const std::vector<Station>& stations,
                 const std::map<std::string, std::vector<std::string>>& more = {}) {
    std::vector<pid_t> replays;
    for (const Station& station : stations) {
      const auto extra = more.find(station.name);
      replays.push_back(
          startReplay(station, extra != more.end() ? extra->second : std::vector<std::string>{}));
    }
    for (std::size_t i = 0; i < replays.size(); ++i) {
      const std::string name = stations[i].name;
      EXPECT_EQ(test::waitForCli(replays[i]), 0) << test::fileText(dir / (name + ".err"));
    }
  }

  fs::path dir;
  CapturedDiagnostics log;
  std::unique_ptr<test::MosquittoBroker> broker;
  std::unique_ptr<WatchWindow> window;
  const std::vector<Station> stations{{"S1", 0, 0, 3}, {"S2", 26000, 0, 4}, {"S3", 0, 16000, 5}};
};

TEST_F(SiteOfStations, EveryStationsAnchorsAndTagsAreOnOneMapInSiteCoordinates) {
  std::map<std::string, std::vector<Point>> anchorsOnSite;
  for (const Station& station : stations)
    anchorsOnSite[station.name] = simulateAndAlign(station, 2);
  replayAll(stations);
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsAll(stations, 2); }, 20'000))
      << window->map().layout().size() << " anchors, " << window->map().tags().size() << " tags";

  // Each anchor where it stands in its hall on the site: the stations' frames, as published.
  for (const LocatedAnchor& anchor : window->map().layout()) {
    SCOPED_TRACE(anchor.id);
    const std::string station = anchor.id.substr(0, 2);
    const int index = std::stoi(anchor.id.substr(anchor.id.size() - 1)) - 1;
    const Point truth = anchorsOnSite.at(station).at(static_cast<std::size_t>(index));
    EXPECT_LT(std::hypot(anchor.x - truth.x, anchor.y - truth.y), 500.0);
  }
  // Each tag inside its own hall (20 m by 12 m, from the hall's corner).
  for (const Station& station : stations) {
    for (const char* tag : {"B70001", "B70002"}) {
      const auto at = window->map().latestPosition(station.name + "/" + tag);
      ASSERT_TRUE(at);
      EXPECT_GT(at->x, station.hallX - 1500) << station.name << tag;
      EXPECT_LT(at->x, station.hallX + 21500) << station.name << tag;
      EXPECT_GT(at->y, station.hallY - 1500) << station.name << tag;
      EXPECT_LT(at->y, station.hallY + 13500) << station.name << tag;
    }
    EXPECT_EQ(window->site().stations().at(station.name).frame, "site");
  }
  EXPECT_EQ(window->site().labelOf("S2/B70001"), "B70001 · S2");
  window->refreshStations();
  EXPECT_EQ(window->stationList().topLevelItemCount(), 3);
  EXPECT_TRUE(window->view().notice().isEmpty()) << window->view().notice().toStdString();
  EXPECT_NE(window->windowTitle().toStdString().find("watching " + broker->url() + "/velk"),
            std::string::npos);
}

TEST_F(SiteOfStations, TheWatchComesBackWithTheBrokerAndSaysWhatItCannotRead) {
  const Station first = stations[0];
  simulateAndAlign(first, 2);
  broker->stop();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] {
        window->takeIncoming();
        return !window->connected() &&
               window->statusText().contains(QStringLiteral("watch: lost the connection to "));
      },
      10'000))
      << window->statusText().toStdString();
  EXPECT_TRUE(window->view().notice().contains(QStringLiteral("lost the connection")));
  broker->start();
  ASSERT_TRUE(broker->running());
  ASSERT_TRUE(QTest::qWaitFor([this] { return window->connected(); }, 20'000));
  replayAll({first});
  ASSERT_TRUE(QTest::qWaitFor([&] { return allSaid({first}, 2); }, 20'000));

  // Messages no station of ours would send: each topic said once, nothing else changed.
  const auto before = window->map().latestPosition("S1/B70001");
  publishOnce(broker->port(), "velk/S1/tags/B70001/raw", "{\"tag\":\"B70001\",\"x\":\"far\"}",
              false);
  publishOnce(broker->port(), "velk/S1/tags/B70001/raw", "not json at all", false);
  publishOnce(broker->port(), "velk/S1/anchors", "[]", false);
  ASSERT_TRUE(QTest::qWaitFor(
      [this] {
        window->takeIncoming();
        return log.contains("velk/S1/anchors: message ignored");
      },
      10'000));
  int said = 0;
  for (const std::string& line : log.lines())
    said += line.find("velk/S1/tags/B70001/raw: message ignored") != std::string::npos ? 1 : 0;
  EXPECT_EQ(said, 1);
  EXPECT_EQ(window->map().layout().size(), 4u);
  const auto after = window->map().latestPosition("S1/B70001");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->x, after->x);
  EXPECT_EQ(window->site().stations().at("S1").malformed, 3u);
}

// docs/images/watched-site.png, when VELK_DOC_IMAGES names where it goes (scripts/doc-images.sh).
class DocImagesWatch : public SiteOfStations {
 protected:
  void SetUp() override {
    // Skipped before the broker and the test's directory are made (a skipped test's directory
    // would be kept).
    if (out.isEmpty()) GTEST_SKIP() << "VELK_DOC_IMAGES is not set";
    SiteOfStations::SetUp();
  }
  const QString out = qEnvironmentVariable("VELK_DOC_IMAGES");
};

TEST_F(DocImagesWatch, AWatchedSiteOfThreeStations) {
  for (const Station& station : stations) simulateAndAlign(station, 3);
  // The part of S1's hall nearest its first anchor, either way round the survey's x axis.
  const Json zones{
      {"frame", "survey"},
      {"zones",
       {{{"name", "bay 1"},
         {"polygon", {{-2000, -14000}, {8000, -14000}, {8000, 14000}, {-2000, 14000}}}}}}};
  std::ofstream(dir / "zones.json") << zones.dump();
  replayAll(stations, {{"S1", {"--zones", (dir / "zones.json").string()}}});
  // An alert as a station's desktop application publishes it.
  publishOnce(broker->port(), "velk/S2/alerts",
              R"({"active":[{"kind":"battery low","device":"A10003","name":null,"zone":null,)"
              R"("since":12000000,"text":"anchor A10003 battery low: 18 %"}],"station":"S2"})",
              true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return allSaid(stations, 3); }, 20'000));
  QTest::qWait(300);
  window->takeIncoming();
  window->refreshStations();
  window->view().fit();
  QTest::qWait(300);
  QDir().mkpath(out);
  const QString file = QDir(out).filePath(QStringLiteral("watched-site.png"));
  ASSERT_TRUE(window->grab().toImage().save(file));
  std::cout << "wrote " << file.toStdString() << "\n";
}

}  // namespace
}  // namespace velk
