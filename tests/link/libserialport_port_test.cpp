#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>

#include "link/libserialport_backend.h"
#include "link/pseudo_terminal.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

// Reads until `count` bytes have come or an error ends the port.
ReadOutcome readAtLeast(PortHandle& port, std::size_t count) {
  ReadOutcome total;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (total.bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
    ReadOutcome step = port.waitAndRead(50ms);
    if (step.error) return step;
    total.bytes.insert(total.bytes.end(), step.bytes.begin(), step.bytes.end());
  }
  return total;
}

TEST(LibSerialPortPort, OpensAndAppliesTheReceiverLineSettings) {
  test::PseudoTerminal pty;
  LibSerialPortBackend backend;
  auto port = backend.portByName(pty.portName());
  EXPECT_FALSE(port->isOpen());
  port->open();
  ASSERT_TRUE(port->isOpen());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.masterFd(), &before), 0);
  ASSERT_NE(cfgetispeed(&before), B9600);
  port->configure();

  // The master side reports the slave's settings.
  termios settings{};
  ASSERT_EQ(tcgetattr(pty.masterFd(), &settings), 0);
  EXPECT_EQ(cfgetispeed(&settings), B9600);
  EXPECT_EQ(cfgetospeed(&settings), B9600);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(settings.c_cflag & PARENB, 0u);
  // Hardware flow control, set by the last call, replaces software flow control.
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
}

TEST(LibSerialPortPort, ReadsWhatArrivesInOrder) {
  test::PseudoTerminal pty;
  LibSerialPortBackend backend;
  auto port = backend.portByName(pty.portName());
  port->open();
  port->configure();

  // A quiet line: the wait times out with nothing read.
  ReadOutcome quiet = port->waitAndRead(20ms);
  EXPECT_FALSE(quiet.error);
  EXPECT_TRUE(quiet.bytes.empty());

  const Bytes first{0x01, 0x00, 0xFF, 0x0A};
  const Bytes second{0x03, 0x7F, 0x80};
  pty.write(first);
  pty.write(second);
  ReadOutcome got = readAtLeast(*port, first.size() + second.size());
  ASSERT_FALSE(got.error) << *got.error;
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(got.bytes, expected);
}

TEST(LibSerialPortPort, ReportsAnErrorOnceTheDeviceGoesAway) {
  test::PseudoTerminal pty;
  LibSerialPortBackend backend;
  auto port = backend.portByName(pty.portName());
  port->open();
  port->configure();
  pty.closeMaster();
  ReadOutcome got = readAtLeast(*port, 1);
  ASSERT_TRUE(got.error);
  EXPECT_NE(got.error->find("sp_input_waiting"), std::string::npos) << *got.error;
  // The port is still open until someone closes it.
  EXPECT_TRUE(port->isOpen());
}

TEST(LibSerialPortPort, ReportsAnErrorOnceClosed) {
  test::PseudoTerminal pty;
  LibSerialPortBackend backend;
  auto port = backend.portByName(pty.portName());
  port->open();
  port->configure();
  port->close();
  EXPECT_FALSE(port->isOpen());
  EXPECT_TRUE(port->waitAndRead(10ms).error);
}

TEST(LibSerialPortPort, UnknownNamesAndUnopenablePortsFailWithTheirText) {
  LibSerialPortBackend backend;
  try {
    backend.portByName("/dev/velk-no-such-port");
    FAIL() << "lookup of a missing port succeeded";
  } catch (const PortError& error) {
    EXPECT_NE(std::string(error.what()).find("/dev/velk-no-such-port"), std::string::npos);
  }

  // A port that is found but cannot be opened fails at the configure step with the open's text.
  test::PseudoTerminal pty;
  auto port = backend.portByName(pty.portName());
  pty.closeMaster();  // the slave side of a released pseudo-terminal cannot be opened
  port->open();
  EXPECT_FALSE(port->isOpen());
  try {
    port->configure();
    FAIL() << "configure of an unopened port succeeded";
  } catch (const PortError& error) {
    EXPECT_NE(std::string(error.what()).find("sp_open"), std::string::npos) << error.what();
  }
}

TEST(LibSerialPortPort, NativePortsHaveNoUsbDescriptors) {
  test::PseudoTerminal pty;
  LibSerialPortBackend backend;
  auto port = backend.portByName(pty.portName());
  EXPECT_FALSE(port->usbProduct());
  EXPECT_FALSE(port->usbSerial());
}

TEST(LibSerialPortBackend, ListsPortsWithoutFailing) {
  LibSerialPortBackend backend;
  EXPECT_NO_THROW(backend.listPortNames());
}

}  // namespace
}  // namespace velk
