#pragma once

#include <filesystem>
#include <string>

#include "core/protocol/bytes.h"

namespace velk::test {

// A pseudo-terminal standing in for a serial adapter. The test writes to its master side; the code
// under test opens the slave side through libserialport under portName().
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // A name libserialport looks up and opens as the slave side. libserialport finds a port's
  // details by the name's path under /sys/class/tty, where pseudo-terminals have no entry; a
  // symbolic link reached through "/dev/../../.." resolves both as the device path and as the
  // /sys/class/tty lookup, so the lookup succeeds as for a native port.
  const std::string& portName() const { return portName_; }
  int masterFd() const { return master_; }

  void write(const Bytes& bytes);
  // The device goes away, as when a USB adapter is pulled out.
  void closeMaster();

 private:
  int master_ = -1;
  std::filesystem::path linkDir_;
  std::string portName_;
};

}  // namespace velk::test
