// Ports named by their path: a pseudo-terminal is read although libserialport cannot look it up,
// and what cannot be a port says why.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/named_port_backend.h"

namespace velk {
namespace {

using ::testing::HasSubstr;

TEST(NamedPortBackend, ReadsAPseudoTerminalByItsPathWithTheLinksSettings) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::vector<std::string> notes;
  NamedPortBackend backend([&notes](const std::string& line) { notes.push_back(line); });
  const std::shared_ptr<PortHandle> port = backend.portByName(::ptsname(master));
  port->open();
  port->configure();
  ASSERT_TRUE(port->isOpen());
  EXPECT_EQ(notes, std::vector<std::string>{});  // a pseudo-terminal keeps every setting

  // Raw bytes: a carriage return and a control byte arrive as they were sent.
  const Bytes sent{0x0D, 0x03, 0x7F, 0x0A, 0x11};
  ASSERT_EQ(::write(master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  Bytes got;
  for (int wait = 0; wait < 20 && got.size() < sent.size(); ++wait) {
    const ReadOutcome outcome = port->waitAndRead(std::chrono::milliseconds(100));
    ASSERT_FALSE(outcome.error) << *outcome.error;
    got.insert(got.end(), outcome.bytes.begin(), outcome.bytes.end());
  }
  EXPECT_EQ(got, sent);

  // The far side goes away: the next wait says so.
  ::close(master);
  const ReadOutcome gone = port->waitAndRead(std::chrono::milliseconds(1000));
  ASSERT_TRUE(gone.error);
  EXPECT_THAT(*gone.error, HasSubstr("went away"));
  port->close();
  EXPECT_FALSE(port->isOpen());
}

TEST(NamedPortBackend, SaysWhyAPathIsNoPort) {
  NamedPortBackend backend({});
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("velk-not-a-port-" + std::to_string(::getpid()));
  std::ofstream(file) << "text";
  const auto failure = [&backend](const std::string& path) -> std::string {
    try {
      backend.portByName(path)->open();
    } catch (const PortError& error) {
      return error.what();
    }
    return "no failure";
  };
  EXPECT_THAT(failure(file.string()), HasSubstr("is not a terminal device"));
  EXPECT_THAT(failure("/dev/velk-no-such-port"), HasSubstr("No such file or directory"));
  std::filesystem::remove(file);
  // A port the user may not open says what to do about it.
  EXPECT_THAT(portOpenFailureText("/dev/ttyUSB0", EACCES),
              HasSubstr("Permission denied (serial ports belong to the dialout group"));
  EXPECT_THAT(portOpenFailureText("/dev/ttyUSB0", EACCES), HasSubstr("log out and in again"));
}

}  // namespace
}  // namespace velk
