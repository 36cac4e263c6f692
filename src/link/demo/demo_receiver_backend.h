#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/port_backend.h"
#include "sim/scene_config.h"
#include "sim/scene_stream.h"

namespace velk {

// A simulated positioning receiver: one port that identifies itself like the real receiver and
// plays the simulator's endless scene in real time, each chunk at its delivery time. It lets the
// whole application run with no hardware attached.
class DemoReceiverBackend final : public PortBackend {
 public:
  static constexpr const char* kDefaultPortName = "velk-demo";
  static constexpr const char* kUsbSerial = "VELKDEMO0001";

  explicit DemoReceiverBackend(sim::SceneConfig scene = {},
                               std::string portName = kDefaultPortName);
  ~DemoReceiverBackend() override;

  std::vector<std::string> listPortNames() override { return {portName_}; }
  std::shared_ptr<PortHandle> portByName(const std::string& name) override;

  const std::string& portName() const { return portName_; }

  // The receiver's side, shared by every handle of its port: the stream and its clock.
  class Device;

 private:
  std::string portName_;
  std::shared_ptr<Device> device_;
};

}  // namespace velk
