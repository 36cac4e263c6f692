#pragma once

#include <optional>
#include <vector>

#include "link/port_backend.h"

namespace velk {

// Several backends seen as one: their ports listed one backend after the other, and a name handed
// to the first backend that knows it. A lookup that no backend can serve fails with the first
// backend's text.
class CombinedPortBackend final : public PortBackend {
 public:
  explicit CombinedPortBackend(std::vector<PortBackend*> backends)
      : backends_(std::move(backends)) {}

  // Fails as soon as one backend's listing fails, so a caller keeps its previous list whole.
  std::vector<std::string> listPortNames() override;
  std::shared_ptr<PortHandle> portByName(const std::string& name) override;

 private:
  std::vector<PortBackend*> backends_;
};

}  // namespace velk
