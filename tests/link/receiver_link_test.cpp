/*
 * Drives a ReceiverLink over fake ports and checks what listing, connecting, disconnecting and
 * losing a port do to its label, observers, readers, diagnostics and receive buffer. Tests queue
 * bytes or errors on a fake port, a reader takes them off, and the link's handling of them runs
 * when the test runs the loop. Nothing posted is handled until then, and several tests rely on
 * that to hold a chunk between being read and being handled. The frame pass only copies the
 * buffer, so received bytes accumulate until a stream ends.
 */
#include "link/receiver_link.h"

#include <gtest/gtest.h>

#include <thread>

#include "link/fake_port_backend.h"
#include "support/threaded_test_loop.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

// A service over fake ports whose frame pass records the receive buffer it was run on.
struct ServiceFixture : ::testing::Test {
  test::ThreadedTestLoop loop;
  CapturedDiagnostics diagnostics;
  test::FakePortBackend backend;
  std::shared_ptr<DataBufferManager> buffer = std::make_shared<DataBufferManager>();
  std::vector<Bytes> passes;  // the buffer as each frame pass found it
  int notifications = 0;

  std::unique_ptr<ReceiverLink> makeService() {
    // The pass records a copy and removes nothing, so a later entry also holds the bytes of the
    // earlier chunks of the same stream.
    auto service = std::make_unique<ReceiverLink>(loop, diagnostics, backend, buffer,
                                                  [this] { passes.push_back(buffer->buffer()); });
    // The observer is added after construction, so whatever the constructor does, such as its
    // first listing, is not counted in notifications.
    service->addObserver([this] { ++notifications; });
    return service;
  }
};

TEST_F(ServiceFixture, ListsThePortsWhenCreatedAndOnEveryRefresh) {
  backend.add("/dev/ttyUSB0");
  auto service = makeService();
  EXPECT_EQ(service->portNames(), std::vector<std::string>{"/dev/ttyUSB0"});
  // The one call comes from the constructor, since the test has not asked for a listing yet.
  EXPECT_EQ(backend.listCalls, 1);

  backend.add("/dev/ttyUSB1");
  service->listPorts();
  EXPECT_EQ(service->portNames(), (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
}

TEST_F(ServiceFixture, AFailedListingKeepsTheNamesAndSaysWhy) {
  backend.add("/dev/ttyUSB0");
  auto service = makeService();
  // Set after the service exists, so the first listing succeeds and there are names to keep when
  // the second one fails.
  backend.listError = "sp_list_ports: permission denied";
  service->listPorts();
  EXPECT_EQ(service->portNames(), std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"sp_list_ports: permission denied"});
}

TEST_F(ServiceFixture, ConnectMarksCOM23WhateverThePortIsCalled) {
  for (const std::string name : {"/dev/ttyACM3", "COM7", "velk-demo"}) {
    auto port = backend.add(name);
    auto service = makeService();
    // The previous round's disconnect also notified, so the count restarts here and the 1 expected
    // below belongs to this connect alone.
    notifications = 0;
    service->connect(name);
    EXPECT_EQ(service->portLabel(), std::optional<std::string>("COM23")) << name;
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
  service->disconnectFromDevice();
  EXPECT_EQ(notifications, 0);
  EXPECT_TRUE(diagnostics.lines().empty());
  EXPECT_FALSE(service->portLabel());
}

TEST_F(ServiceFixture, DisconnectClosesThePortClearsTheMarkerAndNotifies) {
  auto port = backend.add("/dev/ttyUSB0");
  auto service = makeService();
  service->connect("/dev/ttyUSB0");
  // Drops the notification that connect caused, leaving only the one from disconnecting.
  notifications = 0;
  service->disconnectFromDevice();
  EXPECT_FALSE(service->portLabel());
  EXPECT_FALSE(port->isOpen());
  EXPECT_EQ(notifications, 1);
  // The reader is stopped with the port: the error its closed port gives it is no news.
  EXPECT_EQ(service->activeReaders(), 0u);
  // Gives a late error from the stopped reader time to come through the loop, where it would show
  // up as a diagnostics line.
  loop.runFor(100ms);
  EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(ServiceFixture, AFailingCloseIsReportedAndStillNotifies) {
  auto port = backend.add("/dev/ttyUSB0");
  auto service = makeService();
  service->connect("/dev/ttyUSB0");
  // Set only after connecting, so the failure strikes the disconnect. The label must be cleared
  // and observers told even though the port reported an error.
  port->closeError = "sp_close: Input/output error";
  notifications = 0;
  service->disconnectFromDevice();
  EXPECT_FALSE(service->portLabel());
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
  EXPECT_EQ(service->lastPort(), nullptr);
  service->connect("/dev/ttyUSB1");  // found, but configuring fails
  // The last port is remembered once the lookup succeeds, even if configuring then fails. A later
  // connect can therefore still close it.
  EXPECT_EQ(service->lastPort().get(), bad.get());
  EXPECT_FALSE(service->portLabel());
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(service->activeReaders(), 0u);
  EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{"no port named /dev/ttyUSB9",
                                                           "sp_set_config: Input/output error"}));
}

TEST_F(ServiceFixture, APortThatDoesNotOpenIsNotMarked) {
  auto port = backend.add("/dev/ttyUSB0");
  port->opens = false;
  auto service = makeService();
  service->connect("/dev/ttyUSB0");
  EXPECT_FALSE(service->portLabel());
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(service->activeReaders(), 0u);
}

TEST_F(ServiceFixture, APortWithoutUsbSerialIsMarkedButNotRead) {
  auto port = backend.add("/dev/ttyS0");
  port->serial.reset();
  // Queued before connecting, so a reader started by mistake would have data at once and the empty
  // buffer below would not hold.
  port->queueBytes({0x01, 0x02});
  auto service = makeService();
  service->connect("/dev/ttyS0");
  EXPECT_EQ(service->portLabel(), std::optional<std::string>("COM23"));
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
  // The tap is handed a view, so the bytes are copied to be compared later. It sees each chunk
  // alone, whereas a pass sees the whole buffer: the second tap is 00 AA, the second pass 01 05 00
  // AA.
  service->setChunkTap([&](ByteView chunk) { tapped.emplace_back(chunk.begin(), chunk.end()); });
  service->connect("/dev/ttyUSB0");
  port->queueBytes({0x01, 0x05});
  port->queueBytes({0x00, 0xAA});
  ASSERT_TRUE(loop.runUntil([&] { return passes.size() == 2; }));
  // Each chunk has its own pass, run after the chunk was appended and before the next one.
  EXPECT_EQ(passes[0], (Bytes{0x01, 0x05}));
  EXPECT_EQ(passes[1], (Bytes{0x01, 0x05, 0x00, 0xAA}));
  EXPECT_EQ(tapped, (std::vector<Bytes>{{0x01, 0x05}, {0x00, 0xAA}}));
}

TEST_F(ServiceFixture, AReaderErrorLosesThePortAndSaysSoToEveryone) {
  auto port = backend.add("/dev/ttyUSB0");
  auto service = makeService();
  std::vector<std::string> lost;
  // Registered before connecting. The checks inside run during the notification itself, which pins
  // the order: label cleared and buffer emptied first, listeners called afterwards.
  service->addPortLostListener([&](const std::string& error) {
    // The stream has ended before the listeners hear of it.
    EXPECT_FALSE(service->portLabel());
    EXPECT_TRUE(buffer->buffer().empty());
    lost.push_back(error);
  });
  // A removed listener must stay silent; if it is called, the test fails.
  const auto removed = service->addPortLostListener([&](const std::string&) { ADD_FAILURE(); });
  service->removePortLostListener(removed);
  service->connect("/dev/ttyUSB0");
  notifications = 0;
  port->queueBytes({0x01, 0x09});  // a frame's first bytes
  port->queueError("sp_input_waiting: Input/output error");
  port->queueBytes({0x02});  // never read: the reader has ended
  ASSERT_TRUE(loop.runUntil([&] { return !service->portLabel(); }));
  // The label is already gone, but the loop runs on so that a second error line, a further pass or
  // a repeated notification would be caught.
  loop.runFor(100ms);
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{"sp_input_waiting: Input/output error"});
  EXPECT_EQ(passes, (std::vector<Bytes>{{0x01, 0x09}}));
  EXPECT_TRUE(buffer->buffer().empty());  // the partial frame is gone
  EXPECT_FALSE(port->isOpen());
  EXPECT_EQ(service->activeReaders(), 0u);
  EXPECT_EQ(lost, std::vector<std::string>{"sp_input_waiting: Input/output error"});
  EXPECT_EQ(notifications, 1);
  EXPECT_FALSE(service->holdsOpen("/dev/ttyUSB0"));  // so the same name may be connected again
  service->disconnectFromDevice();                   // nothing left to disconnect
  EXPECT_EQ(notifications, 1);
}

TEST_F(ServiceFixture, ConnectWhileConnectedEndsTheOldStreamFirst) {
  auto first = backend.add("/dev/ttyUSB0");
  auto second = backend.add("/dev/ttyUSB1");
  auto service = makeService();
  service->connect("/dev/ttyUSB0");
  first->queueBytes({0x01, 0x09, 0x00});
  ASSERT_TRUE(loop.runUntil([&] { return passes.size() == 1; }));
  // The wait below sleeps instead of running the loop. An empty queue means the reader has taken
  // the byte, while its handling stays pending on the loop; running the loop here would handle it
  // too early.
  first->queueBytes({0x07});  // read and posted, but not handled before the old stream ends
  while (first->queued() > 0) std::this_thread::sleep_for(1ms);
  notifications = 0;
  // Covers switching to another port, connecting again to the one already open, and returning to
  // the first. Three connects with two notifications each give the 6 expected below.
  for (const char* name : {"/dev/ttyUSB1", "/dev/ttyUSB1", "/dev/ttyUSB0"}) {
    service->connect(name);
    EXPECT_EQ(service->activeReaders(), 1u) << name;
    EXPECT_TRUE(service->holdsOpen(name)) << name;
    EXPECT_TRUE(buffer->buffer().empty()) << name;
  }
  EXPECT_EQ(notifications, 6);  // each connect: the old stream's end, then the new connection
  EXPECT_FALSE(second->isOpen());
  EXPECT_TRUE(first->isOpen());
  first->queueBytes({0x03, 0x00});
  // If the old stream's pending 07 were still appended, the buffer would read 07 03 00 and this
  // wait would time out. The extra 50 ms then shows that nothing else follows.
  ASSERT_TRUE(loop.runUntil([&] { return buffer->buffer() == Bytes{0x03, 0x00}; }));
  loop.runFor(50ms);
  EXPECT_EQ(buffer->buffer(), (Bytes{0x03, 0x00}));
  EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(ServiceFixture, ConnectClosesAPortLeftOpenByAFailedConfigure) {
  auto bad = backend.add("/dev/ttyUSB1");
  bad->configureError = "sp_set_config: Input/output error";
  auto good = backend.add("/dev/ttyUSB0");
  auto service = makeService();
  service->connect("/dev/ttyUSB1");
  // A failed configure leaves the port open but unmarked, so it is the next connect that has to
  // close it.
  EXPECT_TRUE(bad->isOpen());
  service->connect("/dev/ttyUSB0");
  EXPECT_FALSE(bad->isOpen());
  EXPECT_TRUE(service->holdsOpen("/dev/ttyUSB0"));
  EXPECT_EQ(notifications, 1);  // only the new connection: nothing was connected before
}

TEST_F(ServiceFixture, TasksStillQueuedWhenTheServiceGoesAwayDoNothing) {
  auto port = backend.add("/dev/ttyUSB0");
  auto service = makeService();
  service->connect("/dev/ttyUSB0");
  port->queueBytes({0x01});
  // Sleeping leaves the loop idle, so the posted chunk outlives the service. The run after the
  // reset then executes a task whose service is gone, and it must neither run a pass nor touch the
  // link.
  std::this_thread::sleep_for(50ms);  // the chunk is posted but not yet run
  service.reset();
  loop.runFor(50ms);
  EXPECT_TRUE(passes.empty());
}

}  // namespace
}  // namespace velk
