// The replay reads its capture as a stream: how the capture is read (piece sizes, files or pipes)
// never changes what comes out.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "core/capture/timed_capture_writer.h"
#include "core/protocol/encoders.h"
#include "core/replay/replay.h"
#include "sim/scene_stream.h"

namespace velk::cli {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::vector<MeasurementRow> rows;
  std::vector<std::string> lines;
};

Outcome replay(const Capture& capture, const ReplayOptions& options) {
  CapturedDiagnostics diagnostics;
  Outcome outcome;
  outcome.rows = replayCapture(capture, options, diagnostics);
  outcome.lines = diagnostics.lines();
  return outcome;
}

// A small installation long enough for the survey and some positions.
std::vector<TimedRecord> simulatedRecords() {
  sim::SceneConfig config;
  config.anchorCount = 4;
  config.tagCount = 1;
  sim::SceneStream stream(config, 200);
  std::vector<TimedRecord> records;
  while (auto chunk = stream.next()) records.push_back({chunk->time, std::move(chunk->bytes)});
  return records;
}

// The same stream in a few large records, with a frame of an unknown type behind a good frame
// (skipped by its length) and a last record whose head fails the check (dropped whole).
std::vector<TimedRecord> coarseRecords(const std::vector<TimedRecord>& fine) {
  std::vector<TimedRecord> coarse;
  for (std::size_t i = 0; i < fine.size(); ++i) {
    if (i % 400 == 0) coarse.push_back({fine[i].time, {}});
    coarse.back().time = fine[i].time;
    coarse.back().bytes.insert(coarse.back().bytes.end(), fine[i].bytes.begin(),
                               fine[i].bytes.end());
  }
  // The stream ends on a frame's end: a frame of unknown type there is behind a good frame of
  // the pass, and a good frame follows it.
  const Bytes unknown = encodeFrame(0, Bytes(40, 0x01));
  coarse.back().bytes.insert(coarse.back().bytes.end(), unknown.begin(), unknown.end());
  const Bytes good = encodeFrame(2, Bytes(5, 0x01));
  coarse.back().bytes.insert(coarse.back().bytes.end(), good.begin(), good.end());
  // After the stream's last frame the buffer is empty: a record that begins with a foreign frame
  // there is skipped up to the next frame start that fits, and the good frames behind it count.
  TimedRecord rejected{coarse.back().time, encodeFrame(9, Bytes(9, 0x01))};
  rejected.bytes.insert(rejected.bytes.end(), coarse[1].bytes.begin(), coarse[1].bytes.end());
  coarse.push_back(rejected);
  return coarse;
}

TEST(ReplayStream, PieceSizesNeverChangeTheResult) {
  const std::vector<TimedRecord> fine = simulatedRecords();
  Capture timed;
  timed.kind = CaptureKind::Timed;
  timed.records = coarseRecords(fine);
  Capture raw;
  raw.kind = CaptureKind::Raw;
  for (const auto& record : fine)
    raw.raw.insert(raw.raw.end(), record.bytes.begin(), record.bytes.end());

  for (const Capture* capture : {&timed, &raw}) {
    ReplayOptions whole;
    whole.chunk = 50'000;
    whole.baud = 30'000;
    whole.piece = std::size_t{1} << 30;
    const Outcome reference = replay(*capture, whole);
    ASSERT_GT(reference.rows.size(), 1000u);
    if (capture == &timed) {
      // One line says what the foreign head cost; the record's good frames are not lost.
      Capture withoutForeign = timed;
      withoutForeign.records.pop_back();
      const Outcome without = replay(withoutForeign, whole);
      EXPECT_EQ(
          std::count_if(reference.lines.begin(), reference.lines.end(),
                        [](const std::string& line) { return line.rfind("resync:", 0) == 0; }),
          1);
      EXPECT_GT(reference.rows.size(), without.rows.size());
    }
    for (const std::size_t piece : {1u, 509u, 4096u}) {
      ReplayOptions options = whole;
      options.piece = piece;
      const Outcome outcome = replay(*capture, options);
      EXPECT_EQ(outcome.rows, reference.rows) << "piece " << piece;
      EXPECT_EQ(outcome.lines, reference.lines) << "piece " << piece;
    }
  }
}

class ReplayFromPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("velk-pipe-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir;
};

// A capture that arrives through a pipe (no size, no seeking) replays like the same file.
TEST_F(ReplayFromPipe, GivesTheSameCsvAsTheFile) {
  const std::vector<TimedRecord> records = simulatedRecords();
  Bytes raw;
  for (const auto& record : records)
    raw.insert(raw.end(), record.bytes.begin(), record.bytes.end());
  for (const Bytes& content : {encodeTimedCapture(records), raw}) {
    const fs::path file = dir / "capture.bin";
    {
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(content.data()),
                static_cast<std::streamsize>(content.size()));
    }
    ASSERT_EQ(runReplayCommand({file.string(), "--csv", (dir / "file.csv").string()}), 0);

    const fs::path fifo = dir / "capture.fifo";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      std::ofstream out(fifo, std::ios::binary);
      out.write(reinterpret_cast<const char*>(content.data()),
                static_cast<std::streamsize>(content.size()));
    });
    const int status = runReplayCommand({fifo.string(), "--csv", (dir / "pipe.csv").string()});
    writer.join();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(readFile(dir / "pipe.csv"), readFile(dir / "file.csv"));
  }
}

}  // namespace
}  // namespace velk::cli
