/*
 * Exercises USBService over scripted ports: listing, connecting, reading and shutting down. A
 * reader takes the queued bytes and posts each chunk to the loop, where it is appended to the
 * shared buffer, offered to the tap and followed by a frame pass. Since posted work waits for the
 * loop, the tests run it before checking results. The reader's life is separate from the
 * connection's: after a disconnect it ends when it finds the port closed, and a read error ends it
 * while the port stays open and marked.
 */
#include "link/usb_service.h"

#include <gtest/gtest.h>

#include "link/fake_port_backend.h"
#include "support/threaded_test_loop.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

// A service over fake ports whose frame pass records the receive buffer it was run on.
struct ServiceFixture : ::testing::Test {
  // Referred to by the service and therefore kept in the fixture, which is destroyed only after
  // the test's local service pointer.
  test::ThreadedTestLoop loop;
  CapturedDiagnostics diagnostics;
  test::FakePortBackend backend;
  std::shared_ptr<DataBufferManager> buffer = std::make_shared<DataBufferManager>();
  std::vector<Bytes> passes;  // the buffer as each frame pass found it
  int notifications = 0;

  // Each call builds a new service on the same buffer, backend and counters, so a test that makes
  // several has to reset the counts itself.
  std::unique_ptr<USBService> makeService() {
    // The lambda copies the buffer at the moment of the pass; a reference would show only its
    // final content.
    auto service = std::make_unique<USBService>(loop, diagnostics, backend, buffer,
                                                [this] { passes.push_back(buffer->buffer()); });
    service->addObserver([this] { ++notifications; });
    return service;
  }
};

TEST_F(ServiceFixture, ListsThePortsWhenCreatedAndOnEveryRefresh) {
  backend.add("/dev/ttyUSB0");
  auto service = makeService();
  EXPECT_TRUE(service->initialized);
  EXPECT_EQ(service->portNames, std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_EQ(backend.listCalls, 1);

  backend.add("/dev/ttyUSB1");
  // A port that was plugged in later is seen only through a new listing; adding it to the backend
  // does not update portNames.
  service->initPorts();
  EXPECT_EQ(service->portNames, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
}

TEST_F(ServiceFixture, AFailedListingKeepsTheNamesAndSaysWhy) {
  backend.add("/dev/ttyUSB0");
  auto service = makeService();
  // The failure comes on the second listing. The list from the first must survive, so a passing
  // error does not empty the user's choice of ports.
  backend.listError = "sp_list_ports: permission denied";
  service->initPorts();
  EXPECT_EQ(service->portNames, std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"sp_list_ports: permission denied"});
}

TEST_F(ServiceFixture, ConnectMarksCOM23WhateverThePortIsCalled) {
  // The names differ in form on purpose: the marker must not be derived from any of them, while
  // holdsOpen() still has to match the exact name.
  for (const std::string name : {"/dev/ttyACM3", "COM7", "velk-demo"}) {
    auto port = backend.add(name);
    auto service = makeService();
    // Drops the counts left by the previous round, whose connect and disconnect each notified.
    notifications = 0;
    service->connect(name);
    EXPECT_EQ(service->portLabel, std::optional<std::string>("COM23")) << name;
    EXPECT_EQ(notifications, 1) << name;
    EXPECT_TRUE(service->holdsOpen(name));
    EXPECT_EQ(port->openCalls, 1);
    EXPECT_EQ(port->configureCalls, 1);
    EXPECT_EQ(service->activeReaders(), 1u);
    service->disconnectFromDevice();
  }
}

TEST_F(ServiceFixture, DisconnectWhenNeverConnectedDoesNothing) {
  auto port = backend.add("/dev/ttyUSB0");
  auto service = makeService();
  // There is no handle and no marker yet, so the call has to cope with both being absent.
  service->disconnectFromDevice();
  EXPECT_EQ(notifications, 0);
  EXPECT_TRUE(diagnostics.lines().empty());
  EXPECT_FALSE(service->portLabel);
}

TEST_F(ServiceFixture, DisconnectClosesThePortClearsTheMarkerAndNotifies) {
  auto port = backend.add("/dev/ttyUSB0");
  auto service = makeService();
  service->connect("/dev/ttyUSB0");
  // From here on only the notification of the disconnect itself is counted.
  notifications = 0;
  service->disconnectFromDevice();
  EXPECT_FALSE(service->portLabel);
  EXPECT_FALSE(port->isOpen());
  EXPECT_EQ(notifications, 1);
  // The reader finds the port closed and ends with one line; the marker stays cleared.
  ASSERT_TRUE(loop.runUntil([&] { return service->activeReaders() == 0; }));
  // The single line comes from the reader, which names its port, and not from the disconnect,
  // which succeeded quietly.
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"/dev/ttyUSB0: port closed"});
}

TEST_F(ServiceFixture, AFailingCloseIsReportedAndStillNotifies) {
  auto port = backend.add("/dev/ttyUSB0");
  auto service = makeService();
  service->connect("/dev/ttyUSB0");
  port->closeError = "sp_close: Input/output error";
  notifications = 0;
  service->disconnectFromDevice();
  // The marker goes even though the close failed, so the service counts as disconnected whatever
  // the port answers.
  EXPECT_FALSE(service->portLabel);
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(diagnostics.contains("sp_close: Input/output error"));
  port->closeError.reset();
  port->close();
}

TEST_F(ServiceFixture, ConnectFailuresAreOneLineAndChangeNothingElse) {
  auto good = backend.add("/dev/ttyUSB0");
  auto bad = backend.add("/dev/ttyUSB1");
  bad->configureError = "sp_set_config: Input/output error";
  auto service = makeService();

  service->connect("/dev/ttyUSB9");  // no such port: the handle stays absent
  // An unknown name is reported as a line and not thrown, and leaves a null handle behind.
  EXPECT_EQ(service->port, nullptr);
  service->connect("/dev/ttyUSB1");  // found, but configuring fails
  // The lookup result is stored before configuring, so the failed port is still held here. Code
  // that needs to know whether a connection exists must read portLabel and not test port.
  EXPECT_EQ(service->port.get(), bad.get());
  EXPECT_FALSE(service->portLabel);
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(service->activeReaders(), 0u);
  // Each failed attempt adds one line, in the order of the attempts.
  EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{"no port named /dev/ttyUSB9",
                                                           "sp_set_config: Input/output error"}));
}

TEST_F(ServiceFixture, APortThatDoesNotOpenIsNotMarked) {
  auto port = backend.add("/dev/ttyUSB0");
  // Opening fails silently in this case, so the decision to mark the port has to come from its
  // state after the attempt.
  port->opens = false;
  auto service = makeService();
  service->connect("/dev/ttyUSB0");
  EXPECT_FALSE(service->portLabel);
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(service->activeReaders(), 0u);
}

TEST_F(ServiceFixture, APortWithoutUsbSerialIsMarkedButNotRead) {
  auto port = backend.add("/dev/ttyS0");
  port->serial.reset();
  // Queued before connecting, so there is something to read at once if a reader were started
  // against the rule.
  port->queueBytes({0x01, 0x02});
  auto service = makeService();
  service->connect("/dev/ttyS0");
  EXPECT_EQ(service->portLabel, std::optional<std::string>("COM23"));
  EXPECT_TRUE(port->isOpen());
  EXPECT_EQ(service->activeReaders(), 0u);
  EXPECT_EQ(diagnostics.lines(),
            std::vector<std::string>{"/dev/ttyS0: no USB serial number, not reading"});
  loop.runFor(100ms);
  EXPECT_TRUE(passes.empty());
  EXPECT_TRUE(buffer->buffer().empty());
}

TEST_F(ServiceFixture, ChunksBackToBackAreAppendedAndParsedInArrivalOrder) {
  auto port = backend.add("/dev/ttyUSB0");
  auto service = makeService();
  std::vector<Bytes> tapped;
  // The chunk is a view, so its bytes are copied into tapped before the call returns.
  service->setChunkTap([&](ByteView chunk) { tapped.emplace_back(chunk.begin(), chunk.end()); });
  service->connect("/dev/ttyUSB0");
  port->queueBytes({0x01, 0x05});
  port->queueBytes({0x00, 0xAA});
  ASSERT_TRUE(loop.runUntil([&] { return passes.size() == 2; }));
  // Each chunk has its own pass, run after the chunk was appended and before the next one.
  EXPECT_EQ(passes[0], (Bytes{0x01, 0x05}));
  // The second pass sees both chunks, because the frame pass in this fixture only records and
  // takes nothing out of the buffer.
  EXPECT_EQ(passes[1], (Bytes{0x01, 0x05, 0x00, 0xAA}));
  EXPECT_EQ(tapped, (std::vector<Bytes>{{0x01, 0x05}, {0x00, 0xAA}}));
}

TEST_F(ServiceFixture, AReaderErrorIsOneLineAndLeavesTheConnectionAsItWas) {
  auto port = backend.add("/dev/ttyUSB0");
  auto service = makeService();
  service->connect("/dev/ttyUSB0");
  notifications = 0;
  port->queueBytes({0x01});
  port->queueError("sp_input_waiting: Input/output error");
  port->queueBytes({0x02});  // never read: the reader has ended
  // Waits for the reader count and not for the marker, which an error does not clear in this
  // service.
  ASSERT_TRUE(loop.runUntil([&] { return service->activeReaders() == 0; }));
  loop.runFor(100ms);
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"sp_input_waiting: Input/output error"});
  // The chunk read ahead of the error still gets its pass; the one queued behind it never does.
  EXPECT_EQ(passes.size(), 1u);
  // The marker, the open port and the absence of a notification together mean that observers
  // cannot tell from the connection state that reading has stopped.
  EXPECT_EQ(service->portLabel, std::optional<std::string>("COM23"));
  EXPECT_TRUE(port->isOpen());
  EXPECT_EQ(notifications, 0);
}

TEST_F(ServiceFixture, TasksStillQueuedWhenTheServiceGoesAwayDoNothing) {
  auto port = backend.add("/dev/ttyUSB0");
  auto service = makeService();
  service->connect("/dev/ttyUSB0");
  port->queueBytes({0x01});
  std::this_thread::sleep_for(50ms);  // the chunk is posted but not yet run
  // Destroys the service between the post and the run. The queued chunk must then be dropped
  // without reaching the frame pass, whose callback belonged to the service.
  service.reset();
  loop.runFor(50ms);
  EXPECT_TRUE(passes.empty());
}

}  // namespace
}  // namespace velk
