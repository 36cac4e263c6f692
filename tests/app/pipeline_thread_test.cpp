// The desktop app's pipeline on a thread of its own: the screen's thread may be busy for a while
// and nothing the receiver sent is lost; every snapshot the screens read is one whole moment of
// the pipeline, never part of a cycle.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <thread>

#include "app/runtime/pipeline_thread.h"
#include "app/shell/pipeline_host.h"
#include "app/shell/snapshot_view.h"
#include "core/runtime/manual_loop.h"
#include "link/fake_port_backend.h"
#include "sim/scene_stream.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPort = "/dev/ttyUSB0";

// The simulated receiver's stream: a few seconds of six anchors and three tags, in the pieces a
// USB link hands over.
std::vector<Bytes> receiverStream(std::int64_t cycles) {
  sim::SceneConfig scene;
  // Administration records every other cycle: sink events all through the stream.
  scene.adminEveryCycles = 2;
  sim::SceneStream stream(scene, cycles);
  std::vector<Bytes> chunks;
  while (auto chunk = stream.next()) chunks.push_back(std::move(chunk->bytes));
  return chunks;
}

// The device records a sink heard, in order.
struct DeviceRecordsHeard final : OutputSink {
  void onDeviceRecord(const DeviceRecordEvent& event) override {
    ids.push_back(event.record.deviceId);
  }
  std::vector<std::string> ids;
};

// What the stream makes of the table and the devices when one thread does everything, as
// velk-cli does: the reference the threaded app must match.
struct Reference {
  std::int64_t framesPassed = 0;
  std::int64_t rowsStored = 0;
  std::int64_t cycles = 0;
  std::vector<std::string> deviceRecords;
  // The cycles committed once so many rows were stored: the only (rows, cycles) pairs a whole
  // moment can show (the latest cycles' rows stay in memory until they can no longer change, so
  // the cycles committed follow the rows stored a few cycles behind).
  std::map<std::int64_t, std::int64_t> cyclesAtRows{{0, 0}};
};

Reference referenceRun(const std::vector<Bytes>& chunks, const std::filesystem::path& session) {
  ManualLoop loop;
  NullDiagnostics diagnostics;
  DeviceRecordsHeard heard;
  Pipeline pipeline(loop, diagnostics, nullptr, SolverMode::Inline,
                    StoreLocation{session, SessionSync::Fast});
  pipeline.addSink(&heard);
  Reference reference;
  for (const Bytes& chunk : chunks) {
    pipeline.buffer()->appendData(chunk);
    pipeline.runFramePass();
    loop.runUntilIdle();
    const PipelineStatus status = pipeline.status();
    reference.cyclesAtRows[status.rowsStored] = status.cyclesSafe;
  }
  const PipelineStatus status = pipeline.status();
  reference.framesPassed = status.framesPassed;
  reference.rowsStored = status.rowsStored;
  reference.cycles = status.cyclesSafe;
  reference.deviceRecords = heard.ids;
  pipeline.removeSink(&heard);
  return reference;
}

std::int64_t rowsInSessionFile(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::int64_t rows = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM tof_data_table", -1, &count, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
      rows = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
  }
  sqlite3_close(db);
  return rows;
}

// The app's two threads as the application root wires them: the pipeline (with its solver
// thread and a session file) and the port service on the pipeline's thread, the snapshot view on
// this one (the screen's), commands through the host.
struct PipelineThreadTest : ::testing::Test {
  QTemporaryDir dir;
  QObject screenContext;
  QtEventLoop screenLoop{&screenContext};
  PipelineThread thread{screenLoop};
  CapturedDiagnostics diagnostics;
  ScreenMessages messages;
  test::FakePortBackend backend;
  std::shared_ptr<test::FakePort> port = backend.add(kPort);
  std::filesystem::path sessionFile = std::filesystem::path(dir.path().toStdString()) / "s.velk";
  Pipeline pipeline{thread.loop(), diagnostics, nullptr, SolverMode::Threaded,
                    StoreLocation{sessionFile, SessionSync::Fast}};
  ReceiverLink service{thread.loop(), diagnostics, backend, pipeline.buffer(),
                       [this] { pipeline.runFramePass(); }};
  SnapshotView view{screenLoop};
  PipelineHost host{thread.loop(),
                    screenLoop,
                    PipelineHost::Delivery::Posted,
                    pipeline,
                    service,
                    diagnostics,
                    messages,
                    [this](PipelineSnapshot snapshot, std::vector<OutputEvent> events) {
                      view.handOver(std::move(snapshot), std::move(events));
                    }};
  DeviceRecordsHeard heard;

  PipelineThreadTest() {
    view.addSink(&heard);
    thread.start();
  }
  ~PipelineThreadTest() override {
    thread.stop();
    view.removeSink(&heard);
  }

  Reference reference(const std::vector<Bytes>& chunks) {
    return referenceRun(chunks, std::filesystem::path(dir.path().toStdString()) / "ref.velk");
  }
  void connectReceiver() {
    host.connectPort(kPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.link().connectedPort.has_value(); }, 5000));
  }
  bool showsEverything(const Reference& expected) {
    return QTest::qWaitFor(
        [&] {
          const PipelineStatus status = view.status();
          return status.framesPassed == expected.framesPassed &&
                 heard.ids.size() == expected.deviceRecords.size();
        },
        20000);
  }
};

TEST_F(PipelineThreadTest, ABurstWhileTheScreenIsBlockedLosesNothing) {
  const std::vector<Bytes> chunks = receiverStream(100);
  const Reference expected = reference(chunks);
  ASSERT_GT(expected.cycles, 80);
  connectReceiver();

  // The stream arrives in bursts while the screen's thread is busy and reads nothing: the
  // pipeline hands over many snapshots meanwhile, and the screen takes them all at once later.
  std::thread receiver([&] {
    constexpr std::size_t kBursts = 10;
    for (std::size_t burst = 0; burst < kBursts; ++burst) {
      for (std::size_t i = burst * chunks.size() / kBursts;
           i < (burst + 1) * chunks.size() / kBursts; ++i)
        port->queueBytes(chunks[i]);
      std::this_thread::sleep_for(100ms);
    }
  });
  // Blocked until the receiver is done, and a while after.
  receiver.join();
  std::this_thread::sleep_for(500ms);

  ASSERT_TRUE(showsEverything(expected))
      << view.status().framesPassed << " of " << expected.framesPassed << " frames";
  const PipelineStatus status = view.status();
  EXPECT_EQ(status.rowsStored, expected.rowsStored);
  EXPECT_EQ(status.cyclesSafe, expected.cycles);
  // Every device record reached the screens' sinks, in the order the receiver sent them.
  EXPECT_EQ(heard.ids, expected.deviceRecords);

  // And every row is in the session file, once the pipeline committed what it held.
  bool flushed = false;
  host.flush([&] { flushed = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return flushed; }, 5000));
  EXPECT_EQ(rowsInSessionFile(sessionFile), expected.rowsStored);
}

TEST_F(PipelineThreadTest, EverySnapshotIsOneWholeMomentOfThePipeline) {
  const std::vector<Bytes> chunks = receiverStream(150);
  const Reference expected = reference(chunks);
  connectReceiver();

  // A reader on the screen's thread checks each snapshot as it is delivered.
  int snapshots = 0;
  std::int64_t lastFrames = 0;
  std::vector<std::string> faults;
  const auto observer = view.addObserver([&] {
    ++snapshots;
    const PipelineStatus status = view.status();
    // Whole cycles stored, and the cycles committed with them: no cycle half stored.
    const auto whole = expected.cyclesAtRows.find(status.rowsStored);
    if (whole == expected.cyclesAtRows.end() || whole->second != status.cyclesSafe)
      faults.push_back(std::to_string(status.rowsStored) + " rows in " +
                       std::to_string(status.cyclesSafe) + " cycles");
    if (status.framesPassed < lastFrames) faults.push_back("frames went back");
    lastFrames = status.framesPassed;
    // The device list and the records the sinks heard are of the same moment.
    std::vector<std::string> listed;
    for (const AdminRecord& device : view.devices()) listed.push_back(device.deviceId);
    std::vector<std::string> heardOnce;
    for (const std::string& id : heard.ids)
      if (std::find(heardOnce.begin(), heardOnce.end(), id) == heardOnce.end())
        heardOnce.push_back(id);
    if (listed != heardOnce) faults.push_back("device list apart from the records heard");
  });

  // The stream arrives at about its own pace, while the screen's thread reads every snapshot.
  const std::size_t perStep = chunks.size() / 100 + 1;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    port->queueBytes(chunks[i]);
    if (i % perStep == 0) QTest::qWait(10);
  }
  ASSERT_TRUE(showsEverything(expected));
  view.removeObserver(observer);
  EXPECT_GT(snapshots, 10);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
  EXPECT_EQ(view.status().rowsStored, expected.rowsStored);
}

}  // namespace
}  // namespace velk
