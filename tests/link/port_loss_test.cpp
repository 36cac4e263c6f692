// A receiver's port dying in the middle of its stream, then connected again under the same name
// or another: the new stream is framed from its first byte (no stale bytes joined to it) and
// what the old stream delivered stays delivered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/intake/frame_pass.h"
#include "core/pipeline/pipeline.h"
#include "core/store/store_readback.h"
#include "link/fake_port_backend.h"
#include "link/receiver_link.h"
#include "sim/scene_stream.h"
#include "support/threaded_test_loop.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

// The first `count` chunks of a simulated receiver's stream, from the start of its first frame.
std::vector<Bytes> streamChunks(std::size_t count, std::uint64_t seed) {
  sim::SceneConfig config;
  config.anchorCount = 4;
  config.tagCount = 2;
  config.seed = seed;
  sim::SceneStream stream(config);
  std::vector<Bytes> chunks;
  while (chunks.size() < count) chunks.push_back(stream.next()->bytes);
  return chunks;
}

struct Framing {
  std::size_t wholeFrames = 0;
  std::size_t leftover = 0;  // bytes of a last frame that is not complete
};

// The frames the bytes hold, walking their length bytes.
Framing framingOf(const std::vector<Bytes>& chunks) {
  Bytes all;
  for (const Bytes& chunk : chunks) all.insert(all.end(), chunk.begin(), chunk.end());
  Framing framing;
  std::size_t at = 0;
  while (all.size() - at >= 3) {
    const std::size_t end = at + 3 + all[at + 1] + all[at + 2];
    if (end > all.size()) break;
    ++framing.wholeFrames;
    at = end;
  }
  framing.leftover = all.size() - at;
  return framing;
}

// A row's fields from "id" up to "trssi": what the receiver sent, as it was stored.
std::string receivedPart(const MeasurementRow& row) {
  const std::string text = row.toString();
  return text.substr(0, text.find(", qf:"));
}

// Counts the frames a pass cuts; every one of them is decoded on the way.
class CountingHandler final : public FrameHandler {
 public:
  void onFrameCut() override { ++cut; }
  void onRangingPacket(const RangingPacket&) override { ++decoded; }
  void onAdminPacket(const AdminRecord&) override { ++decoded; }
  void onInertialPacket(const InertialPacket&, InertialSensor) override { ++decoded; }
  void onPassDone() override {}
  std::size_t cut = 0;
  std::size_t decoded = 0;
};

struct PortLoss : ::testing::Test {
  test::ThreadedTestLoop loop;
  CapturedDiagnostics diagnostics;
  test::FakePortBackend backend;
  std::shared_ptr<DataBufferManager> buffer = std::make_shared<DataBufferManager>();

  // Plays chunks into the port and waits until the service has handled them all.
  void play(test::FakePort& port, const std::vector<Bytes>& chunks, std::size_t& handled) {
    const std::size_t target = handled + chunks.size();
    for (const Bytes& chunk : chunks) port.queueBytes(chunk);
    ASSERT_TRUE(loop.runUntil([&] { return handled == target; }));
  }
  // The port dies: the service must notice and end the stream.
  void kill(test::FakePort& port, ReceiverLink& service) {
    port.queueError("sp_input_waiting: Input/output error");
    ASSERT_TRUE(loop.runUntil([&] { return !service.portLabel(); }));
  }
};

TEST_F(PortLoss, ReconnectedStreamsAreFramedFromTheirFirstByte) {
  CountingHandler handler;
  std::size_t handled = 0;
  ReceiverLink service(loop, diagnostics, backend, buffer, [&] {
    ++handled;
    runFramePass(*buffer, handler, diagnostics);
  });
  auto first = backend.add("/dev/ttyUSB0");
  auto second = backend.add("/dev/ttyUSB1");

  // Each stream stops after a chunk that ends inside a frame, so a partial frame is buffered
  // when the port dies.
  struct Leg {
    const char* port;
    std::uint64_t seed;
  };
  for (const Leg leg : {Leg{"/dev/ttyUSB0", 1}, Leg{"/dev/ttyUSB0", 2}, Leg{"/dev/ttyUSB1", 3}}) {
    std::vector<Bytes> chunks = streamChunks(60, leg.seed);
    while (framingOf(chunks).leftover == 0) chunks.pop_back();
    test::FakePort& port = leg.port == std::string("/dev/ttyUSB0") ? *first : *second;
    service.connect(leg.port);
    ASSERT_EQ(service.activeReaders(), 1u) << leg.port;
    const std::size_t cutBefore = handler.cut;
    const std::size_t decodedBefore = handler.decoded;
    play(port, chunks, handled);
    EXPECT_FALSE(buffer->buffer().empty()) << "the stream should end inside a frame";
    kill(port, service);
    EXPECT_TRUE(buffer->buffer().empty());
    // Every whole frame of this stream was cut and decoded, and nothing else was.
    EXPECT_EQ(handler.cut - cutBefore, framingOf(chunks).wholeFrames) << leg.port << leg.seed;
    EXPECT_EQ(handler.decoded - decodedBefore, framingOf(chunks).wholeFrames);
  }
  // One line per loss, and no frame that failed to decode.
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>(3, "sp_input_waiting: Input/output error"));
}

// The same through the pipeline: the rows committed before the loss are all still in the table,
// unchanged, and the new stream adds its own.
TEST_F(PortLoss, CommittedRowsStayThroughALossAndAReconnect) {
  Pipeline pipeline(loop, diagnostics, buffer, SolverMode::Inline);
  std::size_t handled = 0;
  ReceiverLink service(loop, diagnostics, backend, buffer, [&] {
    ++handled;
    pipeline.runFramePass();
  });
  auto port = backend.add("/dev/ttyUSB0");
  loop.runFor(20ms);  // the worker hands over its port

  service.connect("/dev/ttyUSB0");
  play(*port, streamChunks(300, 1), handled);
  loop.runFor(20ms);
  const std::vector<MeasurementRow> before = StoreReadback::allRows(pipeline.store());
  ASSERT_GT(before.size(), 100u);
  kill(*port, service);

  service.connect("/dev/ttyUSB0");
  play(*port, streamChunks(300, 2), handled);
  loop.runFor(20ms);
  const std::vector<MeasurementRow> after = StoreReadback::allRows(pipeline.store());
  ASSERT_GT(after.size(), before.size() + 100);
  // What was received stays as it was; the computed columns (positions, smoothing) may be
  // filled in later, as they are for any row.
  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(receivedPart(after[i]), receivedPart(before[i])) << "row " << i;
  }
  for (const std::string& line : diagnostics.lines()) {
    EXPECT_EQ(line.find("undecodable"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace velk
