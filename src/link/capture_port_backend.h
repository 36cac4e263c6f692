#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/capture/capture.h"
#include "link/port_backend.h"

namespace velk {

// A timed capture played back as a receiver: one port whose bytes are the capture's records, each
// handed over at its recorded time counted from the port's open(), on the wall clock. At the end
// of the capture the port stays open and quiet, as a receiver that stopped sending.
class CapturePortBackend final : public PortBackend {
 public:
  using Note = std::function<void(const std::string& line)>;

  // Reads the whole timed capture at `path`; the port is named by the path. A capture that cannot
  // be read, or a raw one (it holds no times to pace it by), throws PortError. `note` hears, once,
  // that the capture has ended; it may be called from the reading thread.
  CapturePortBackend(const std::string& path, Note note);
  ~CapturePortBackend() override;

  std::vector<std::string> listPortNames() override { return {portName_}; }
  std::shared_ptr<PortHandle> portByName(const std::string& name) override;

  const std::string& portName() const { return portName_; }

  // The played capture, shared by every handle of its port.
  class Player;

 private:
  std::string portName_;
  std::shared_ptr<Player> player_;
};

}  // namespace velk
