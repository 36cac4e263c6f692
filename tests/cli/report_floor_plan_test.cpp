// `velk-cli report --floor-plan IMAGE`: the pictures over the room's picture, placed where the
// desktop application's site-frames.json places it, in the site frame the session recorded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "cli/cli_process.h"
#include "cli/simulated_session.h"
#include "core/report/png_image.h"
#include "core/store/session_context.h"
#include "core/store/sqlite_handle.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::uint32_t kPlanColour = 0x336699;
constexpr std::uint32_t kMarkColour = 0xCC2222;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// What the picture shows of a plan pixel: the plan faint over white, as the map draws it.
std::uint32_t faint(std::uint32_t colour) {
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double under = (kWhite >> shift) & 0xFF;
    const double over = (colour >> shift) & 0xFF;
    out |= static_cast<std::uint32_t>(std::lround(under + (over - under) * 0.6)) << shift;
  }
  return out;
}

RgbImage pngFile(const fs::path& path) {
  const std::string bytes = test::fileText(path);
  return decodePng(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

struct ReportFloorPlan : ::testing::Test {
  void SetUp() override {
    dir = test::freshTestDirectory("velk-report-plan");
    walk = test::simulateIntoSession(
        dir, {"--anchors", "4", "--tags", "2", "--cycles", "400", "--seed", "5"});
    ASSERT_TRUE(walk);
    // The session as a live run aligned on the site records it.
    session = dir / "sited.session";
    fs::copy_file(walk->session, session);
    SqliteConnection connection;
    connection.open(session.c_str(), SQLITE_OPEN_READWRITE);
    createSessionContextTables(connection);
    recordRunContext(connection, 1, RunContext{"", RecordedSiteFrame{false, 0.0, 1000.0, 2000.0}});

    // A 200 x 150 pixel plan at 100 mm a pixel, its pixel (50, 100) at the site's origin, with a
    // mark at pixels 10 to 30 each way: at site x -4 m to -2 m, y 7 m to 9 m, away from the walk.
    RgbImage plan(200, 150, kPlanColour);
    plan.fill(10, 10, 30, 30, kMarkColour);
    const std::vector<std::uint8_t> png = encodePng(plan);
    planFile = dir / "hall.png";
    std::ofstream(planFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::ofstream(dir / "site-frames.json")
        << R"({"sites": [{"anchors": ["X1", "X2", "X3"], "rotationDegrees": 0, "offsetX": 0,
                          "offsetY": 0, "floorPlan": {"image": ")"
        << (dir / "other.png").string() << R"(", "mmPerPixel": 20, "originX": 0, "originY": 0}},
                         {"anchors": ["A1", "A2", "A3", "A4"], "rotationDegrees": 0,
                          "offsetX": 1000, "offsetY": 2000, "floorPlan": {"image": ")"
        << planFile.string() << R"(", "mmPerPixel": 100, "originX": 50, "originY": 100}}]})";
  }

  fs::path dir;
  std::optional<test::SimulatedSession> walk;
  fs::path session;
  fs::path planFile;
};

TEST_F(ReportFloorPlan, ThePicturesLieOverThePlanWhereTheAppPlacesIt) {
  const test::CliOutcome run =
      test::runCliIn(dir,
                     {"report", session.string(), "--floor-plan", planFile.string(), "--site-frame",
                      (dir / "site-frames.json").string(), "--out", (dir / "r").string(), "--json"},
                     "plan");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"frame\":\"site\""));
  for (const char* picture : {"heatmap.png", "spaghetti.png"}) {
    SCOPED_TRACE(picture);
    const RgbImage image = pngFile(dir / "r" / picture);
    // The floor takes in the whole plan: x -5 m to 15 m, y -5 m to 10 m at 50 pixels a metre
    // at most, inside a margin of 30.
    ASSERT_GE(image.width, 20 * 50 + 60);
    ASSERT_GE(image.height, 15 * 50 + 60);
    // A spot of the mark (site -3.5 m, 7.5 m) and a plain spot of the plan (site -4.5 m, -4.5 m),
    // each half a metre from the grid's lines: minX is -5 m and maxY 10 m or more.
    const double maxY = (image.height - 60) / 50.0 - 5.0;
    const auto pixel = [&](double xM, double yM) {
      return image.at(static_cast<int>(30 + (xM + 5.0) * 50),
                      static_cast<int>(30 + (maxY - yM) * 50));
    };
    EXPECT_EQ(pixel(-3.5, 7.5), faint(kMarkColour));
    EXPECT_EQ(pixel(-4.5, -4.5), faint(kPlanColour));
    EXPECT_EQ(image.at(5, 5), kWhite) << "the margin lies outside the plan";
  }
  // The SVG carries the plan itself, placed the same.
  EXPECT_THAT(test::fileText(dir / "r" / "heatmap.svg"),
              HasSubstr("<image x=\"30.0\" y=\"30.0\" width=\"1000.0\" height=\"750.0\" "
                        "preserveAspectRatio=\"none\" opacity=\"0.6\" "
                        "href=\"data:image/png;base64,iVBORw0KGgo"));

  // Without the plan, the same session's pictures are those of the site frame alone.
  const test::CliOutcome plain = test::runCliIn(
      dir, {"report", session.string(), "--frame", "site", "--out", (dir / "plain").string()},
      "plain");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(test::fileText(dir / "plain" / "tags.csv"), test::fileText(dir / "r" / "tags.csv"));
  EXPECT_LT(pngFile(dir / "plain" / "heatmap.png").width, pngFile(dir / "r" / "heatmap.png").width);
}

TEST_F(ReportFloorPlan, WhatCannotBePlacedIsRefused) {
  std::ofstream(dir / "survey-zones.json")
      << R"({"frame": "survey", "zones": [{"name": "a", "polygon": [[0,0],[1000,0],[1000,1000]]}]})";
  std::ofstream(dir / "not-a-png.json")
      << R"({"sites": [{"anchors": ["A1"], "rotationDegrees": 0, "offsetX": 0, "offsetY": 0,
                        "floorPlan": {"image": ")"
      << walk->tableCsv.string() << R"(", "mmPerPixel": 10, "originX": 0, "originY": 0}}]})";
  const std::string sites = (dir / "site-frames.json").string();
  const std::string plan = planFile.string();
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--floor-plan", plan, "--site-frame", sites, "--frame", "survey"},
       "draws in the site frame"},
      {{"--floor-plan", plan, "--site-frame", sites, "--zones",
        (dir / "survey-zones.json").string()},
       "gives its zones in the survey frame"},
      {{"--floor-plan", (dir / "unplaced.png").string(), "--site-frame", sites},
       "is the floor plan of no installation in"},
      {{"--floor-plan", walk->tableCsv.string(), "--site-frame", (dir / "not-a-png.json").string()},
       "PNG floor plans only"},
      {{"--floor-plan", plan, "--site-frame", (dir / "missing.json").string()}, "cannot be read"},
      {{"--site-frame", sites}, "give --floor-plan IMAGE"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"report", session.string(), "--out", (dir / "r").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::CliOutcome run = test::runCliIn(dir, args, "refused");
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
  // A session that records no site frame has no place for the plan.
  const test::CliOutcome unsited =
      test::runCliIn(dir,
                     {"report", walk->session.string(), "--floor-plan", plan, "--site-frame", sites,
                      "--out", (dir / "r").string()},
                     "unsited");
  EXPECT_EQ(unsited.status, 2);
  EXPECT_THAT(unsited.err, HasSubstr("records no site frame"));
  EXPECT_FALSE(fs::exists(dir / "r")) << "nothing is written beside a refusal";
}

}  // namespace
}  // namespace velk
