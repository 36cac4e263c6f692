// `velk-cli report` on a replayed simulation with zones: what it sums up against what the
// scene's truth says, and the files it writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "cli/simulated_session.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Two bands across the whole floor, so that a survey that came out mirrored (y negated) does not
// matter.
constexpr const char* kZones = R"({"frame": "survey", "zones": [
    {"name": "west", "polygon": [[4000, -30000], [7000, -30000], [7000, 30000], [4000, 30000]]},
    {"name": "middle", "polygon": [[9000, -30000], [12000, -30000], [12000, 30000], [9000, 30000]]}]})";

// Tests x alone, in millimetres with both edges included, since each band spans every y the walk
// can reach. The limits repeat the x edges in kZones, so the two must change together; a name
// other than "west" is taken as the middle band.
bool inBand(const std::string& zone, double x) {
  return zone == "west" ? (x >= 4000 && x <= 7000) : (x >= 9000 && x <= 12000);
}

// A zone the tag never spent time in has no key in zoneSeconds, so readers must check for the key
// before at().
struct TrueSums {
  double distanceMm = 0.0;
  std::map<std::string, double> zoneSeconds;
};

// The truth's path length and time in each band over [from, to] (seconds).
TrueSums trueSums(const test::SceneTruth& truth, const std::string& tag, double from, double to) {
  TrueSums sums;
  const auto& track = truth.tracks.at(tag);
  // Stays empty until the first sample inside the window, so no step is measured from a point
  // before `from`.
  std::optional<std::pair<double, test::TruePoint>> previous;
  // The same index c picks the cycle in the track and in periodMicros, so the times must hold at
  // least as many cycles as the track.
  for (std::size_t c = 0; c < track.size(); ++c) {
    for (int p = 0; p < 16; ++p) {
      const double t =
          static_cast<double>(truth.periodMicros[c][static_cast<std::size_t>(p)]) / 1e6;
      // The slack keeps the samples at the two ends: the bounds come from the report's JSON, and a
      // rounding difference in the last digits would otherwise drop a whole step.
      if (t < from - 1e-9 || t > to + 1e-9) continue;
      const test::TruePoint& at = track[c][static_cast<std::size_t>(p)];
      if (previous) {
        sums.distanceMm += std::hypot(at.x - previous->second.x, at.y - previous->second.y);
        // A step's whole duration goes to the band it started in: from x = 6990 at 1.000 s to x =
        // 7010 at 1.005 s adds 0.005 s to "west", though the step ends outside it.
        for (const std::string zone : {"west", "middle"})
          if (inBand(zone, previous->second.x)) sums.zoneSeconds[zone] += t - previous->first;
      }
      previous = {t, at};
    }
  }
  return sums;
}

TEST(ReportCommand, DistanceAndTimeInZonesAreTheTruthsWithinTwoPercent) {
  const fs::path dir = test::freshTestDirectory("velk-report");
  // The fixed seed makes the walk repeatable, which the distance and zone-time minimums further
  // down depend on.
  const auto walk = test::simulateIntoSession(
      dir, {"--anchors", "4", "--tags", "3", "--cycles", "1500", "--seed", "11"});
  ASSERT_TRUE(walk);
  std::ofstream(dir / "zones.json") << kZones;
  const test::CliOutcome run =
      test::runCliIn(dir,
                     {"report", walk->session.string(), "--zones", (dir / "zones.json").string(),
                      "--out", (dir / "report").string(), "--json"},
                     "report");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  // Comparing parsed documents ties the printed JSON to the written one without depending on
  // spacing or key order.
  EXPECT_EQ(report, nlohmann::json::parse(test::fileText(dir / "report" / "report.json")));
  // No threshold is passed on the command line, so this pins the default.
  EXPECT_EQ(report["speed_threshold_mps"].get<double>(), 0.2);
  const test::SceneTruth truth = test::readTruth(walk->truthFile);
  ASSERT_EQ(report["tags"].size(), 3u);
  double checkedZoneSeconds = 0.0;
  for (const auto& tag : report["tags"]) {
    const std::string id = tag["tag"].get<std::string>();
    SCOPED_TRACE(id);
    EXPECT_TRUE(tag["name"].is_null());
    // The truth is summed only between the tag's own first and last reported times, so the part of
    // the walk outside them does not count as missing distance.
    const TrueSums sums =
        trueSums(truth, id, tag["first_t_s"].get<double>(), tag["last_t_s"].get<double>());
    // A walk of over 30 m makes the 2 % tolerance wider than 0.6 m, and keeps the comparison from
    // passing on a tag that hardly moved.
    ASSERT_GT(sums.distanceMm, 30'000.0);
    EXPECT_NEAR(tag["distance_m"].get<double>() * 1000, sums.distanceMm, 0.02 * sums.distanceMm);
    const double seen = tag["last_t_s"].get<double>() - tag["first_t_s"].get<double>();
    // Moving and still time together must fill the span from first to last sighting, leaving no
    // interval uncounted or counted twice beyond 0.01 s.
    EXPECT_NEAR(tag["moving_s"].get<double>() + tag["still_s"].get<double>(), seen, 0.01);
    EXPECT_GT(tag["peak_speed_mps"].get<double>(), tag["mean_speed_mps"].get<double>());
    ASSERT_EQ(tag["zones"].size(), 2u);
    for (const auto& zone : tag["zones"]) {
      const std::string name = zone["zone"].get<std::string>();
      // A missing key means zero expected seconds. The tolerance is 0.011 s up to 0.55 s expected
      // and 2 % beyond: 10 s allows 0.2 s.
      const double expected = sums.zoneSeconds.count(name) ? sums.zoneSeconds.at(name) : 0.0;
      // Within 2 %, and a period or two where the time is short.
      EXPECT_NEAR(zone["time_s"].get<double>(), expected, std::max(0.02 * expected, 0.011)) << name;
      EXPECT_EQ(zone["entries"].get<int>() > 0, expected > 0) << name;
      // Added up over tags and zones, so that the check after the loop fails if the comparisons
      // were merely zero against zero.
      checkedZoneSeconds += expected;
    }
  }
  EXPECT_GT(checkedZoneSeconds, 30.0) << "the walk must spend time in the zones";

  // The tables and pictures beside the JSON.
  const auto tags = test::parseCsv(test::fileText(dir / "report" / "tags.csv"));
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[0], (std::vector<std::string>{"tag", "name", "distance_m", "moving_s", "still_s",
                                               "peak_speed_mps", "mean_speed_mps", "first_t_s",
                                               "last_t_s"}));
  // One header and a row for each tag and zone pair, 7 in all; a zone that a tag never entered
  // still has its row.
  EXPECT_EQ(test::parseCsv(test::fileText(dir / "report" / "zones.csv")).size(), 1u + 3 * 2);
  const auto occupancy = test::parseCsv(test::fileText(dir / "report" / "occupancy.csv"));
  EXPECT_EQ(occupancy[0], (std::vector<std::string>{"zone", "from_s", "to_s", "occupied_s",
                                                    "mean_tags", "max_tags"}));
  // Each bin's tag-time, summed, is the tags' time in the zone.
  std::map<std::string, double> tagSeconds;
  // Starts at 1 to skip the header. The columns are read by position, in the order checked above.
  for (std::size_t i = 1; i < occupancy.size(); ++i) {
    const auto& bin = occupancy[i];
    // The mean number of tags times the bin's length gives tag-seconds: a mean of 1.5 over 10 s is
    // 15.
    tagSeconds[bin[0]] += std::stod(bin[4]) * (std::stod(bin[2]) - std::stod(bin[1]));
    // Occupied time cannot exceed the bin however many tags are inside, unlike the tag-seconds
    // above.
    EXPECT_LE(std::stod(bin[3]), std::stod(bin[2]) - std::stod(bin[1]) + 1e-9);
  }
  for (const std::string zone : {"west", "middle"}) {
    // This total comes from the report's JSON, not the truth, so the check is that the two outputs
    // agree with each other.
    double inZone = 0.0;
    for (const auto& tag : report["tags"])
      for (const auto& z : tag["zones"])
        if (z["zone"] == zone) inZone += z["time_s"].get<double>();
    EXPECT_NEAR(tagSeconds[zone], inZone, 0.05 + 0.001 * inZone) << zone;
  }
  for (const std::string picture : {"heatmap", "spaghetti"}) {
    const std::string png = test::fileText(dir / "report" / (picture + ".png"));
    // These eight bytes are the PNG signature; the check shows the kind of file, not what is
    // drawn.
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << picture;
    EXPECT_THAT(test::fileText(dir / "report" / (picture + ".svg")),
                HasSubstr("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  }
  // The same session gives the same files, byte for byte.
  const test::CliOutcome again =
      test::runCliIn(dir,
                     {"report", walk->session.string(), "--zones", (dir / "zones.json").string(),
                      "--out", (dir / "again").string()},
                     "again");
  ASSERT_EQ(again.status, 0) << again.err;
  // Without --json the command prints a summary for people instead of the document.
  EXPECT_THAT(again.out, HasSubstr("3 tags written to"));
  for (const std::string file : {"tags.csv", "zones.csv", "occupancy.csv", "report.json",
                                 "heatmap.png", "heatmap.svg", "spaghetti.png", "spaghetti.svg"})
    EXPECT_EQ(test::fileText(dir / "again" / file), test::fileText(dir / "report" / file)) << file;
}

TEST(ReportCommand, BadRequestsAreRefused) {
  const fs::path dir = test::freshTestDirectory("velk-report");
  const auto walk = test::simulateIntoSession(
      dir, {"--anchors", "4", "--tags", "1", "--cycles", "300", "--seed", "3"});
  ASSERT_TRUE(walk);
  std::ofstream(dir / "site.json")
      << R"({"frame": "site", "zones": [{"name": "a", "polygon": [[0,0],[1000,0],[1000,1000]]}]})";
  const std::string session = walk->session.string();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"report", session, "--zones", (dir / "site.json").string()}, 2, "records no site frame"},
      {{"report", session, "--frame", "site"}, 2, "records no site frame"},
      {{"report", session, "--zones", (dir / "missing.json").string()}, 2, "cannot be read"},
      {{"report", (dir / "truth.json").string()}, 1, "is not a velk session file"},
      {{"report", session, "--from", "9", "--to", "2"}, 2, "--to must be later than --from"},
      {{"report", (dir / "report.json").string(), "--out", dir.string()},
       2,
       "is the session file itself"},
  };
  // The last case reads this copy as its session and writes to the same directory, where the
  // report's own report.json would replace it. The copy must exist before the loop over the cases
  // runs.
  fs::copy_file(walk->session, dir / "report.json");
  // Outputs that are not files to replace, refused before anything is written.
  fs::create_directories(dir / "piped");
  // The pipe takes the name of one picture only, so the later check that tags.csv is absent shows
  // that the outputs are examined before the first is written.
  ASSERT_EQ(::mkfifo((dir / "piped" / "heatmap.png").c_str(), 0600), 0);
  std::ofstream(dir / "plain") << "not a directory";
  fs::create_directories(dir / "sessions");
  // A session under the name of an output table: the refusal has to come from the file's content,
  // as its name looks like an earlier report's.
  fs::copy_file(walk->session, dir / "sessions" / "tags.csv");
  const std::vector<std::pair<std::vector<std::string>, std::string>> refusedOutputs = {
      {{"report", session, "--out", (dir / "piped").string()}, "is a named pipe (FIFO)"},
      {{"report", session, "--out", (dir / "plain").string()}, "is not a directory"},
      {{"report", session, "--out", (dir / "sessions").string()}, "is a velk session file"},
  };
  for (const auto& [args, says] : refusedOutputs) {
    const test::CliOutcome run = test::runCliIn(dir, args, "refused");
    EXPECT_EQ(run.status, 2) << says;
    EXPECT_THAT(run.err, HasSubstr(says));
  }
  EXPECT_FALSE(fs::exists(dir / "piped" / "tags.csv")) << "nothing is written beside a refusal";
  // Looks at the type instead of opening the file, because opening a FIFO to read blocks until
  // something opens it to write.
  EXPECT_EQ(fs::status(dir / "piped" / "heatmap.png").type(), fs::file_type::fifo);
  EXPECT_EQ(test::fileText(dir / "sessions" / "tags.csv"), test::fileText(walk->session));
  for (const auto& c : cases) {
    const test::CliOutcome run = test::runCliIn(dir, c.args, "bad");
    EXPECT_EQ(run.status, c.status) << c.says;
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
  EXPECT_EQ(test::fileText(dir / "report.json"), test::fileText(walk->session))
      << "a session named like a report's file is left alone";
}

}  // namespace
}  // namespace velk
