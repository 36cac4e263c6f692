#include "app/playback/recording_import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <filesystem>
#include <fstream>

#include "core/capture/capture_reader.h"
#include "core/capture/timed_capture_writer.h"
#include "core/playback/session_moments.h"
#include "core/replay/replay.h"
#include "core/store/session_reader.h"
#include "sim/scene_stream.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

struct RecordingImportTest : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("velk-import-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A simulated installation's timed capture of `cycles` cycles, as `velk-cli simulate` writes.
  fs::path simulatedCapture(std::int64_t cycles) {
    sim::SceneStream stream(sim::SceneConfig{}, cycles);
    std::vector<TimedRecord> records;
    while (auto chunk = stream.next()) records.push_back({chunk->time, std::move(chunk->bytes)});
    bytes = encodeTimedCapture(records);
    const fs::path capture = dir / "walk.cap";
    std::ofstream(capture, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return capture;
  }

  fs::path dir;
  Bytes bytes;
};

TEST_F(RecordingImportTest, ARecordingBecomesTheSessionAReplayWrites) {
  const fs::path capture = simulatedCapture(400);  // the survey is done after 15 s
  const fs::path session = sessionForRecording(capture);
  EXPECT_EQ(session, dir / "walk.velk");
  RecordingImport job(capture, session);
  QSignalSpy progressed(&job, &RecordingImport::progressed);
  QSignalSpy finished(&job, &RecordingImport::finished);
  job.start();
  ASSERT_TRUE(finished.wait(60000));
  EXPECT_EQ(finished.at(0).at(0).toString(), QString());
  ASSERT_FALSE(progressed.isEmpty());
  EXPECT_EQ(progressed.last().at(0).toLongLong(), progressed.last().at(1).toLongLong());

  // The rows a replay of the same capture gives, with the time axis of its record times.
  CapturedDiagnostics diagnostics;
  const auto rows = replayCapture(parseCapture(bytes), ReplayOptions{}, diagnostics);
  SessionReader reader(session);
  EXPECT_EQ(reader.rowCount(), static_cast<std::int64_t>(rows.size()));
  SessionMoments moments(session);
  EXPECT_EQ(moments.originClock(), RunClock::Record);
  EXPECT_FALSE(moments.estimatedTimes());
  EXPECT_FALSE(moments.seek(moments.durationMicros()).layout.empty());
  EXPECT_TRUE(looksLikeSessionFile(session));
  EXPECT_FALSE(looksLikeSessionFile(capture));

  // A second import of the same recording does not replace the first session.
  EXPECT_EQ(sessionForRecording(capture), dir / "walk_2.velk");
}

TEST_F(RecordingImportTest, ACancelledOrFailedImportLeavesNoSession) {
  const fs::path capture = simulatedCapture(50);
  {
    RecordingImport job(capture, dir / "cancelled.velk");
    QSignalSpy finished(&job, &RecordingImport::finished);
    job.cancel();
    job.start();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("cancelled"));
  }
  EXPECT_FALSE(fs::exists(dir / "cancelled.velk"));
  EXPECT_FALSE(fs::exists(dir / "cancelled.velk-wal"));

  // A recording that is not there (any bytes at all read as a raw capture).
  RecordingImport bad(dir / "missing.cap", dir / "bad.velk");
  QSignalSpy finished(&bad, &RecordingImport::finished);
  bad.start();
  ASSERT_TRUE(finished.wait(60000));
  EXPECT_FALSE(finished.at(0).at(0).toString().isEmpty());
  EXPECT_FALSE(fs::exists(dir / "bad.velk"));
}

}  // namespace
}  // namespace velk
