#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/port_backend.h"

namespace velk {

// The workstation's serial ports, through libserialport.
class LibSerialPortBackend final : public PortBackend {
 public:
  std::vector<std::string> listPortNames() override;
  std::shared_ptr<PortHandle> portByName(const std::string& name) override;
};

}  // namespace velk
