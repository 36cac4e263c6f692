// The service over the real libserialport backend, on pseudo-terminals.
#include <gtest/gtest.h>

#include "link/libserialport_backend.h"
#include "link/pseudo_terminal.h"
#include "link/receiver_link.h"
#include "support/threaded_test_loop.h"

namespace velk {
namespace {

// Gives every port the receiver's USB identity; pseudo-terminals have none of their own, and the
// service reads only ports with a USB serial number.
class AsReceiver final : public PortBackend {
 public:
  // Only a reference is kept, so the wrapped backend has to outlive this one. The fixture below
  // ensures that by declaring serialPorts before backend.
  explicit AsReceiver(PortBackend& inner) : inner_(inner) {}
  std::vector<std::string> listPortNames() override { return inner_.listPortNames(); }
  std::shared_ptr<PortHandle> portByName(const std::string& name) override;

 private:
  PortBackend& inner_;
};

// Forwards every call to the real port except the two USB queries, so opening, configuring,
// reading and their errors remain libserialport's own behaviour.
class ReceiverPort final : public PortHandle {
 public:
  explicit ReceiverPort(std::shared_ptr<PortHandle> inner) : inner_(std::move(inner)) {}
  const std::string& name() const override { return inner_->name(); }
  std::optional<std::string> usbProduct() const override { return kReceiverProduct; }
  std::optional<std::string> usbSerial() const override { return "PTY0001"; }
  void open() override { inner_->open(); }
  void configure() override { inner_->configure(); }
  bool isOpen() const override { return inner_->isOpen(); }
  void close() override { inner_->close(); }
  ReadOutcome waitAndRead(std::chrono::milliseconds timeout) override {
    return inner_->waitAndRead(timeout);
  }

 private:
  std::shared_ptr<PortHandle> inner_;
};

// The inner lookup runs first, so a PortError for an unknown name leaves here unchanged and no
// wrapper is made.
std::shared_ptr<PortHandle> AsReceiver::portByName(const std::string& name) {
  return std::make_shared<ReceiverPort>(inner_.portByName(name));
}

// Member order matters: service takes references to loop, diagnostics and backend, so they are
// declared before it. Members are destroyed in reverse, which ends the service while those are
// still alive.
struct PtyServiceFixture : ::testing::Test {
  test::ThreadedTestLoop loop;
  CapturedDiagnostics diagnostics;
  LibSerialPortBackend serialPorts;
  AsReceiver backend{serialPorts};
  std::shared_ptr<DataBufferManager> buffer = std::make_shared<DataBufferManager>();
  ReceiverLink service{loop, diagnostics, backend, buffer, [this] { ++passes; }};
  int passes = 0;

  // The size is the buffer's total, not the number of new bytes. The pass callback only counts and
  // consumes nothing, so bytes pile up until the stream ends.
  bool receive(std::size_t size) {
    return loop.runUntil([&] { return buffer->buffer().size() >= size; });
  }
};

TEST_F(PtyServiceFixture, ReadsTheReceiverAndKeepsWorkingAfterItGoesAway) {
  test::PseudoTerminal first;
  service.connect(first.portName());
  ASSERT_EQ(service.portLabel(), std::optional<std::string>("COM23"))
      << testing::PrintToString(diagnostics.lines());
  first.write({0x01, 0x02, 0x03});
  ASSERT_TRUE(receive(3));
  EXPECT_EQ(buffer->buffer(), (Bytes{0x01, 0x02, 0x03}));
  EXPECT_GE(passes, 1);

  // The adapter goes away mid-frame: the port is lost, closed and unmarked, and the partial
  // frame is dropped.
  first.write({0x03, 0x40});
  // Three bytes from the first write plus these two make five. Waiting for them proves the partial
  // frame was buffered before the master side closes.
  ASSERT_TRUE(receive(5));
  first.closeMaster();
  ASSERT_TRUE(loop.runUntil([&] { return !service.portLabel(); }));
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  EXPECT_NE(diagnostics.lines()[0].find("sp_input_waiting"), std::string::npos);
  EXPECT_EQ(service.activeReaders(), 0u);
  EXPECT_FALSE(service.holdsOpen(first.portName()));
  EXPECT_TRUE(buffer->buffer().empty());

  // Another adapter, connected straight away: its stream starts on an empty buffer.
  test::PseudoTerminal second;
  service.connect(second.portName());
  ASSERT_EQ(service.portLabel(), std::optional<std::string>("COM23"));
  second.write({0x03, 0x04});
  ASSERT_TRUE(receive(2));
  EXPECT_EQ(buffer->buffer(), (Bytes{0x03, 0x04}));
}

TEST_F(PtyServiceFixture, ANativePortIsOpenedAndMarkedButNotRead) {
  test::PseudoTerminal pty;
  // Built directly on serialPorts, without the AsReceiver wrapper, so the port reports no USB
  // serial number. The fixture's own service is never connected here.
  ReceiverLink plain{loop, diagnostics, serialPorts, buffer, [this] { ++passes; }};
  plain.connect(pty.portName());
  EXPECT_EQ(plain.portLabel(), std::optional<std::string>("COM23"));
  EXPECT_TRUE(plain.holdsOpen(pty.portName()));
  EXPECT_EQ(plain.activeReaders(), 0u);
  EXPECT_TRUE(diagnostics.contains("no USB serial number"));
  pty.write({0x01});
  // There is no event to wait for when nothing should happen, so the loop runs for a fixed time in
  // which a wrongly started reader could deliver its byte.
  loop.runFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(buffer->buffer().empty());
}

}  // namespace
}  // namespace velk
