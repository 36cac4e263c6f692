// After "port lost": a receiver that comes back under another name is found by its USB
// description and connected, and a port that is there but refuses to open is said once per
// appearance, not at every try.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/pipeline_host.h"
#include "link/fake_port_backend.h"
#include "support/threaded_test_loop.h"

namespace velk {
namespace {

struct ReceiverComesBack : ::testing::Test {
  test::ThreadedTestLoop loop{test::ThreadedTestLoop::Timers::Delayed};
  CapturedDiagnostics diagnostics;
  ScreenMessages messages;
  test::FakePortBackend backend;
  Pipeline pipeline{loop, diagnostics, std::make_shared<DataBufferManager>(), SolverMode::None,
                    StoreLocation{}};
  ReceiverLink service{loop, diagnostics, backend, pipeline.buffer(),
                       [this] { pipeline.runFramePass(); }};
  PipelineHost host{loop,     loop, PipelineHost::Delivery::AtOnce, pipeline, service, diagnostics,
                    messages, {}};

  std::optional<std::string> connectedPort() const { return host.link().connectedPort; }
  void unlist(const std::string& name) { std::erase(backend.names, name); }
  int linesWith(const std::string& text) const {
    const std::vector<std::string> lines = diagnostics.lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }
};

TEST_F(ReceiverComesBack, UnderAnotherNameWithTheSameUsbSerialNumber) {
  const auto first = backend.add("/dev/ttyACM0");
  host.connectWhenPresent("/dev/ttyACM0");
  ASSERT_EQ(connectedPort(), "/dev/ttyACM0");

  // Unplugged, and enumerated anew under another name, next to an adapter of another serial.
  unlist("/dev/ttyACM0");
  first->queueError("/dev/ttyACM0: device disconnected");
  ASSERT_TRUE(loop.runUntil([&] { return !connectedPort(); }, std::chrono::seconds(5)));
  EXPECT_EQ(host.link().awaitedPort, "/dev/ttyACM0");
  backend.add("/dev/ttyACM2")->serial = "SN0002";
  backend.add("/dev/ttyACM1");  // SN0001, the lost one's
  ASSERT_TRUE(loop.runUntil([&] { return connectedPort().has_value(); }, std::chrono::seconds(5)));
  EXPECT_EQ(connectedPort(), "/dev/ttyACM1");
  EXPECT_FALSE(host.link().awaitedPort);
  EXPECT_EQ(linesWith("The receiver of /dev/ttyACM0 is back as /dev/ttyACM1 (the same USB serial "
                      "number SN0001): connected to /dev/ttyACM1."),
            1);
}

TEST_F(ReceiverComesBack, NotToAPortThatCannotBeToldApart) {
  const auto first = backend.add("/dev/ttyUSB0");
  first->serial.reset();
  service.readPortsWithoutUsbSerial();
  host.connectWhenPresent("/dev/ttyUSB0");
  ASSERT_EQ(connectedPort(), "/dev/ttyUSB0");
  unlist("/dev/ttyUSB0");
  first->queueError("/dev/ttyUSB0: device disconnected");
  ASSERT_TRUE(loop.runUntil([&] { return !connectedPort(); }, std::chrono::seconds(5)));
  // Two adapters of the receiver's product and no serial numbers: either could be it.
  backend.add("/dev/ttyUSB1")->serial.reset();
  backend.add("/dev/ttyUSB2")->serial.reset();
  loop.runFor(std::chrono::milliseconds(1700));
  EXPECT_FALSE(connectedPort());
  EXPECT_EQ(host.link().awaitedPort, "/dev/ttyUSB0");
}

TEST_F(ReceiverComesBack, APortThatRefusesToOpenIsSaidOncePerAppearance) {
  const auto port = backend.add("/dev/ttyACM0");
  const std::string refusal = "sp_open /dev/ttyACM0: Permission denied";
  port->opens = false;
  port->configureError = refusal;
  host.connectWhenPresent("/dev/ttyACM0");
  loop.runFor(std::chrono::milliseconds(3300));  // two retries or more
  EXPECT_FALSE(connectedPort());
  EXPECT_GE(port->openCalls, 3);
  EXPECT_EQ(linesWith(refusal), 1);

  // Unplugged and plugged in again: the new appearance is said once more.
  unlist("/dev/ttyACM0");
  loop.runFor(std::chrono::milliseconds(1700));
  backend.names.push_back("/dev/ttyACM0");
  loop.runFor(std::chrono::milliseconds(3300));
  EXPECT_EQ(linesWith(refusal), 2);

  // Allowed at last (the user joined the group and logged in again): connected.
  port->opens = true;
  port->configureError.reset();
  ASSERT_TRUE(loop.runUntil([&] { return connectedPort().has_value(); }, std::chrono::seconds(5)));
  EXPECT_EQ(linesWith(refusal), 2);
}

}  // namespace
}  // namespace velk
