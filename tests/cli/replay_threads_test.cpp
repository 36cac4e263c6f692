// The solver threads of a replay change how fast it runs, never what it gives: the same rows and
// the same diagnostic lines in the same order for any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/capture/capture_reader.h"
#include "core/capture/timed_capture_writer.h"
#include "core/replay/replay.h"
#include "sim/scene_stream.h"

namespace velk::cli {
namespace {

struct Replayed {
  std::vector<MeasurementRow> rows;
  std::vector<std::string> lines;
};

// The lines less the wall-clock times the solver stamps on its replies, which differ between
// any two runs.
std::vector<std::string> withoutClockTimes(const std::vector<std::string>& lines) {
  static const std::regex clockTime(R"(\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}[0-9:.]*)");
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  for (const std::string& line : lines) kept.push_back(std::regex_replace(line, clockTime, "T"));
  return kept;
}

Replayed replayWithThreads(const Capture& capture, std::size_t threads) {
  ReplayOptions options;
  options.threads = threads;
  CapturedDiagnostics diagnostics;
  Replayed run;
  run.rows = replayCapture(capture, options, diagnostics);
  run.lines = withoutClockTimes(diagnostics.lines());
  return run;
}

Capture simulated(const sim::SceneConfig& config, std::int64_t cycles) {
  sim::SceneStream stream(config, cycles);
  std::vector<TimedRecord> records;
  while (auto chunk = stream.next()) records.push_back({chunk->time, std::move(chunk->bytes)});
  return parseCapture(encodeTimedCapture(records));
}

struct Scene {
  const char* name;
  sim::SceneConfig config;
  std::int64_t cycles;
};

sim::SceneConfig scene(int anchors, int tags, double nlosRate, double dropRate,
                       std::uint64_t seed) {
  sim::SceneConfig config;
  config.anchorCount = anchors;
  config.tagCount = tags;
  config.nlosRate = nlosRate;  // outlying ranges: replies that send their request again
  config.dropRate = dropRate;  // missing entries: tags too few anchors heard
  config.seed = seed;
  return config;
}

TEST(ReplayThreads, AnyNumberOfSolverThreadsGivesTheSameRowsAndLines) {
  const std::vector<Scene> scenes{
      {"plain", scene(6, 3, 0.0, 0.0, 3), 320},
      {"outlying ranges resolved again", scene(8, 6, 0.1, 0.0, 4), 300},
      {"dropped entries", scene(5, 4, 0.05, 0.2, 5), 300},
  };
  for (const Scene& each : scenes) {
    SCOPED_TRACE(each.name);
    const Capture capture = simulated(each.config, each.cycles);
    const Replayed one = replayWithThreads(capture, 1);
    ASSERT_GT(one.rows.size(), 1000u);
    ASSERT_TRUE(std::any_of(one.rows.begin(), one.rows.end(), [](const MeasurementRow& row) {
      return row.x.has_value();
    })) << "the survey located the anchors and tags were positioned";
    for (const std::size_t threads : {2u, 4u, 7u}) {
      SCOPED_TRACE(threads);
      const Replayed many = replayWithThreads(capture, threads);
      EXPECT_TRUE(many.rows == one.rows);
      EXPECT_EQ(many.lines, one.lines);
    }
  }
}

}  // namespace
}  // namespace velk::cli
