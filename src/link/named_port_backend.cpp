#include "link/named_port_backend.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace velk {

std::shared_ptr<PortHandle> NamedPortBackend::portByName(const std::string& name) {
  try {
    return serialPorts_.portByName(name);
  } catch (const PortError&) {
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) {
      throw PortError("cannot open " + name + ": " + std::strerror(errno));
    }
    if (!S_ISCHR(status.st_mode)) {
      throw PortError(name + " is not a terminal device (a serial port or a pseudo-terminal)");
    }
    // libserialport finds a port's details under /sys/class/tty, where a pseudo-terminal has
    // none: such a device is read as a plain terminal.
    return std::make_shared<TtyPort>(name, note_);
  }
}

}  // namespace velk
