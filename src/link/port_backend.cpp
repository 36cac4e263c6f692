/*
 * Looks the port up through a temporary handle that is never opened, turning a PortError into an
 * absent result.
 */
#include "link/port_backend.h"

namespace velk {

std::optional<std::string> usbProductOf(PortBackend& backend, const std::string& name,
                                        DiagnosticOutput& diagnostics) {
  try {
    return backend.portByName(name)->usbProduct();
  } catch (const PortError& error) {
    diagnostics.writeLine(error.what());
    return std::nullopt;
  }
}

}  // namespace velk
