// The smoothing's per-visit lines ("FIL_X length = N") are trace output: written, exactly as
// before, only when traces are asked for, and the table never depends on whether they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_process.h"
#include "core/capture/capture_reader.h"
#include "core/capture/timed_capture_writer.h"
#include "core/replay/replay.h"
#include "sim/scene_stream.h"

namespace velk::cli {
namespace {

bool isTraceLine(std::string_view line) {
  return line.rfind("FIL_X length = ", 0) == 0;
}

// Lines that carry a wall-clock time (the solver's start and end) differ from run to run.
bool carriesWallClock(const std::string& line) {
  static const std::regex wallClock("[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}");
  return std::regex_search(line, wallClock);
}

// The lines that two runs of the same replay have in common, less the trace lines if asked.
std::vector<std::string> comparable(const std::vector<std::string>& lines, bool withTrace) {
  std::vector<std::string> kept;
  for (const std::string& line : lines)
    if ((withTrace || !isTraceLine(line)) && !carriesWallClock(line)) kept.push_back(line);
  return kept;
}

struct TracedReplay {
  std::vector<MeasurementRow> rows;
  std::vector<std::string> lines;
};

TracedReplay replayScene(const Capture& capture, bool traces) {
  CapturedDiagnostics diagnostics;
  diagnostics.setTraces(traces);
  TracedReplay run;
  run.rows = replayCapture(capture, ReplayOptions{}, diagnostics);
  run.lines = diagnostics.lines();
  return run;
}

Capture simulatedCapture(const sim::SceneConfig& config, std::int64_t cycles) {
  sim::SceneStream stream(config, cycles);
  std::vector<TimedRecord> records;
  while (auto chunk = stream.next()) records.push_back({chunk->time, std::move(chunk->bytes)});
  return parseCapture(encodeTimedCapture(records));
}

// Scenes whose smoothing passes take every road: misses and catch-up passes (dropped entries),
// outlying ranges, tags heard by too few anchors, a cycle counter that wraps.
TEST(TraceLines, TheTableAndEveryOtherLineAreTheSameWithAndWithoutTraces) {
  struct Scene {
    const char* name;
    sim::SceneConfig config;
    std::int64_t cycles;
  };
  sim::SceneConfig dropping;
  dropping.anchorCount = 5;
  dropping.tagCount = 4;
  dropping.seed = 3;
  dropping.dropRate = 0.2;
  dropping.nlosRate = 0.08;
  sim::SceneConfig wrapping;
  wrapping.anchorCount = 4;
  wrapping.tagCount = 6;
  wrapping.seed = 7;
  wrapping.dropRate = 0.3;
  wrapping.startCycleId = 65300;
  const Scene scenes[] = {{"dropped and outlying entries", dropping, 330},
                          {"sparse tags over the counter's wrap", wrapping, 330}};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const Capture capture = simulatedCapture(scene.config, scene.cycles);
    const TracedReplay traced = replayScene(capture, true);
    const TracedReplay quiet = replayScene(capture, false);

    ASSERT_GT(traced.rows.size(), 0u);
    EXPECT_EQ(quiet.rows, traced.rows);
    const std::vector<std::string> untraced = comparable(traced.lines, false);
    ASSERT_LT(untraced.size(), comparable(traced.lines, true).size())
        << "the smoothing wrote no trace line";
    EXPECT_EQ(comparable(quiet.lines, true), untraced);
  }
}

// What velk-cli writes, compared with what it wrote before the lines became trace output: the
// number of lines and a digest of their text, for a small simulated scene.
std::uint64_t digest(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a, 64 bits
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::size_t lineCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += c == '\n' ? 1 : 0;
  return count;
}

std::string withoutTraceText(const std::string& text) {
  std::string kept;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + from, end - from);
    if (!isTraceLine(line)) kept.append(line);
    from = end;
  }
  return kept;
}

// The lines without what differs from run to run: lines that carry a wall-clock time, and the
// output's own path.
std::string comparableLines(const std::string& text, const std::string& outPath) {
  std::string kept;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(from, end - from);
    from = end;
    if (carriesWallClock(line)) continue;
    for (std::size_t at = line.find(outPath); at != std::string::npos; at = line.find(outPath, at))
      line.replace(at, outPath.size(), "OUT");
    kept += line;
  }
  return kept;
}

TEST(TraceLines, VelkCliWritesTheTraceLinesAsBeforeOnlyWithTrace) {
  const std::filesystem::path dir = test::freshTestDirectory("velk-trace-lines");
  const std::filesystem::path capture = dir / "scene.cap";
  ASSERT_EQ(
      test::runCliIn(dir,
                     {"simulate", "--out", capture.string(), "--truth",
                      (dir / "truth.json").string(), "--anchors", "5", "--tags", "3", "--cycles",
                      "300", "--seed", "4", "--drop-rate", "0.1", "--nlos-rate", "0.05"},
                     "simulate")
          .status,
      0);
  auto replay = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args{"replay", capture.string(), "--csv",
                                  (dir / (name + ".csv")).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const test::CliOutcome outcome = test::runCliIn(dir, args, name);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return comparableLines(outcome.out, (dir / (name + ".csv")).string());
  };
  const std::string traced = replay("traced", {"--trace"});
  const std::string quiet = replay("quiet", {});

  // The lines of this replay by velk-cli before they became trace output.
  constexpr std::size_t kLinesBefore = 10240;  // 10194 of them trace lines
  constexpr std::uint64_t kDigestBefore = 9146012310290168610ull;
  EXPECT_EQ(lineCount(traced), kLinesBefore);
  EXPECT_EQ(digest(traced), kDigestBefore);
  EXPECT_EQ(quiet, withoutTraceText(traced));
  EXPECT_EQ(test::fileText(dir / "quiet.csv"), test::fileText(dir / "traced.csv"));
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velk::cli
