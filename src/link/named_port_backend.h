#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/libserialport_backend.h"
#include "link/tty_port.h"

namespace velk {

// Ports named by their path, as an operator gives one (`velk-cli run --port /dev/ttyUSB0`):
// libserialport's port when it can look the path up, and otherwise (a pseudo-terminal, a
// device libserialport finds no details of) the terminal device itself, read through termios.
class NamedPortBackend final : public PortBackend {
 public:
  // `note` hears of settings a device does not keep, and of a port read without libserialport.
  explicit NamedPortBackend(TtyPort::Note note) : note_(std::move(note)) {}

  std::vector<std::string> listPortNames() override { return serialPorts_.listPortNames(); }
  // Throws PortError when the path is neither a port libserialport knows nor a character device.
  std::shared_ptr<PortHandle> portByName(const std::string& name) override;

 private:
  LibSerialPortBackend serialPorts_;
  TtyPort::Note note_;
};

}  // namespace velk
