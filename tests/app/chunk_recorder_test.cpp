/*
 * Checks that ChunkRecorder writes a capture which readCapture gives back with the same bytes, and
 * with times counted from the first chunk. A ManualLoop supplies the clock, so the expected
 * offsets are exact.
 */
#include "app/recording/chunk_recorder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/capture/capture_reader.h"
#include "core/runtime/manual_loop.h"

namespace velk {
namespace {

// The process number keeps test runs going on at the same time out of each other's files.
std::filesystem::path tempCapture(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("velk-recorder-" + std::to_string(::getpid()) + "-" + name + ".cap");
}

TEST(ChunkRecorder, SavesEveryChunkWithItsArrivalTimeFromTheFirstChunk) {
  const auto path = tempCapture("times");
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  // Starting away from zero tells relative times from absolute ones: 5,080,123 - 5,000,000 gives
  // the 80,123 expected below.
  loop.advanceTo(Micros(5'000'000));
  {
    ChunkRecorder recorder(path, loop, diagnostics);
    recorder.record(Bytes{0x01, 0x02});
    loop.advanceTo(Micros(5'080'123));
    recorder.record(Bytes{0x03});
    recorder.record(Bytes{});  // nothing arrived: nothing recorded
    recorder.record(Bytes{0x04, 0x05});
    EXPECT_EQ(recorder.recordCount(), 3u);
    // Readable while recording: every record is flushed.
    EXPECT_EQ(readCapture(path.string()).records.size(), 3u);
  }
  const Capture capture = readCapture(path.string());
  ASSERT_EQ(capture.kind, CaptureKind::Timed);
  // The last two chunks share one instant yet stay two records; they are not merged.
  const std::vector<TimedRecord> expected{
      {Micros(0), {0x01, 0x02}}, {Micros(80'123), {0x03}}, {Micros(80'123), {0x04, 0x05}}};
  EXPECT_EQ(capture.records, expected);
  EXPECT_TRUE(diagnostics.lines().empty());
  std::filesystem::remove(path);
}

TEST(ChunkRecorder, AFileThatCannotBeCreatedIsRefusedWithItsName) {
  ManualLoop loop;
  CapturedDiagnostics diagnostics;
  try {
    ChunkRecorder recorder("/nonexistent-dir/velk.cap", loop, diagnostics);
    // Reached only if the constructor did not throw.
    FAIL() << "created a capture in a missing directory";
  } catch (const std::system_error& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent-dir/velk.cap"), std::string::npos);
  }
}

}  // namespace
}  // namespace velk
