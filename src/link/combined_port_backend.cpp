/*
 * Presents several port backends as one, asking them in list order.
 */
#include "link/combined_port_backend.h"

namespace velk {

std::vector<std::string> CombinedPortBackend::listPortNames() {
  std::vector<std::string> names;
  for (PortBackend* backend : backends_) {
    for (auto& name : backend->listPortNames()) names.push_back(std::move(name));
  }
  return names;
}

std::shared_ptr<PortHandle> CombinedPortBackend::portByName(const std::string& name) {
  std::optional<PortError> firstFailure;
  for (PortBackend* backend : backends_) {
    try {
      return backend->portByName(name);
    } catch (const PortError& error) {
      // Only the first PortError is kept while later backends are tried; other exception types
      // pass straight through. With no backends, the generic message below is thrown.
      if (!firstFailure) firstFailure = error;
    }
  }
  if (firstFailure) throw *firstFailure;
  throw PortError("no port named " + name);
}

}  // namespace velk
