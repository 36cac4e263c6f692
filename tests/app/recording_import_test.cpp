#include "app/playback/recording_import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/map/site_frame_store.h"
#include "app/playback/installation_zones.h"
#include "app/zones/map_zones.h"
#include "core/capture/capture_reader.h"
#include "core/capture/timed_capture_writer.h"
#include "core/playback/session_moments.h"
#include "core/replay/replay.h"
#include "core/store/session_reader.h"
#include "sim/scene_stream.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own, named after the process and the test, so parallel
// runs do not meet. SetUp clears it first in case an earlier run ended before TearDown.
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
    // The encoded bytes stay in the fixture as well as in the file, so a test can replay exactly
    // what the import read.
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
    // Cancelling before start() must be remembered: start() may not reset it, and the job still
    // has to report finished.
    job.cancel();
    job.start();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("cancelled"));
  }
  EXPECT_FALSE(fs::exists(dir / "cancelled.velk"));
  // SQLite keeps its write-ahead log beside the database under this suffix; one left behind would
  // be a trace of the dropped session.
  EXPECT_FALSE(fs::exists(dir / "cancelled.velk-wal"));

  // A recording that is not there (any bytes at all read as a raw capture).
  RecordingImport bad(dir / "missing.cap", dir / "bad.velk");
  QSignalSpy finished(&bad, &RecordingImport::finished);
  bad.start();
  ASSERT_TRUE(finished.wait(60000));
  EXPECT_FALSE(finished.at(0).at(0).toString().isEmpty());
  EXPECT_FALSE(fs::exists(dir / "bad.velk"));
}

// Hears the layout a replay surveyed.
struct LayoutHeard final : OutputSink {
  void onLayout(const LayoutEvent& event) override { layout = event.anchors; }
  std::vector<LocatedAnchor> layout;
};

// A band along the floor half-way across the layout, and one across it at its west end: the
// simulated tags walk through both. The first is not its own mirror image (y negated).
std::vector<Zone> bandsOver(const std::vector<LocatedAnchor>& layout) {
  double low = layout.front().y, high = layout.front().y;
  for (const LocatedAnchor& anchor : layout) {
    low = std::min(low, anchor.y);
    high = std::max(high, anchor.y);
  }
  const double from = low + 0.3 * (high - low), to = low + 0.6 * (high - low);
  return {Zone{"along", {{-30000, from}, {30000, from}, {30000, to}, {-30000, to}}, false, "a"},
          Zone{"west", {{4000, -30000}, {7000, -30000}, {7000, 30000}, {4000, 30000}}, false, "w"}};
}

std::vector<Zone> mirrored(std::vector<Zone> zones) {
  for (Zone& zone : zones)
    for (ZoneCorner& corner : zone.polygon) corner.y = -corner.y;
  return zones;
}

TEST_F(RecordingImportTest, ARecordingProcessedForPlaybackStoresTheZoneCrossingsOfALiveSession) {
  const fs::path capture = simulatedCapture(600);
  CapturedDiagnostics diagnostics;
  LayoutHeard heard;
  {
    ReplayOptions listen;
    listen.sinks = {&heard};
    replayCapture(parseCapture(bytes), listen, diagnostics);
  }
  ASSERT_FALSE(heard.layout.empty());
  const std::vector<Zone> bands = bandsOver(heard.layout);
  // What `velk-cli replay --zones` stores with the bands given in the survey's frame.
  ReplayOptions direct;
  direct.zones = bands;
  {
    CaptureStream stream = CaptureStream::open(capture.string());
    replayIntoStore(stream, direct, diagnostics, StoreLocation{dir / "direct.velk"});
  }
  const std::vector<StoredZoneEvent> expected = SessionReader(dir / "direct.velk").zoneEvents();
  ASSERT_GE(expected.size(), 4u) << "the walk must cross the bands";
  {
    // Their mirror image lies off the walk: holding the handedness is what finds them.
    direct.zones = mirrored(bands);
    CaptureStream stream = CaptureStream::open(capture.string());
    replayIntoStore(stream, direct, diagnostics, StoreLocation{dir / "mirror.velk"});
    ASSERT_NE(SessionReader(dir / "mirror.velk").zoneEvents().size(), expected.size());
  }

  // The installation as the app keeps it: aligned on the mirror image of this survey, turned and
  // moved into the room, with the bands drawn there over the layout it was aligned on.
  std::vector<std::string> ids;
  std::vector<LocatedAnchor> mirrorImage = heard.layout;
  for (LocatedAnchor& anchor : mirrorImage) {
    ids.push_back(anchor.id);
    anchor.y = -anchor.y;
  }
  SiteSettings site;
  site.frame = SiteFrame{false, 0.7, 2500.0, -1200.0};
  const QString siteFrames = QString::fromStdString((dir / "site-frames.json").string());
  {
    SiteFrameStore store(siteFrames, diagnostics);
    ASSERT_TRUE(store.save(ids, site, mirrorImage));
    ASSERT_TRUE(store.saveZones(ids, zonesToSite(mirrored(bands), site.frame)));
  }

  struct Case {
    const char* what;
    std::optional<ZoneSet> zoneFile;
  };
  const Case cases[] = {
      {"the installation's zones, in the site frame held to its handedness", std::nullopt},
      {"a zone file in the survey's frame", ZoneSet{ZoneFrame::Survey, bands}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InstallationZones installation(siteFrames, c.zoneFile, diagnostics);
    const fs::path session = dir / "played.velk";
    fs::remove(session);
    RecordingImport job(capture, session, [&installation](const std::vector<LocatedAnchor>& at) {
      return installation.inSurveyOf(at);
    });
    QSignalSpy finished(&job, &RecordingImport::finished);
    job.start();
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_EQ(finished.at(0).at(0).toString(), QString());
    const std::vector<StoredZoneEvent> stored = SessionReader(session).zoneEvents();
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(stored[i].tag, expected[i].tag);
      EXPECT_EQ(stored[i].zone, expected[i].zone);
      EXPECT_EQ(stored[i].event, expected[i].event);
      EXPECT_EQ(stored[i].cycleId, expected[i].cycleId);
      EXPECT_EQ(stored[i].periodId, expected[i].periodId);
    }
  }
}

}  // namespace
}  // namespace velk
