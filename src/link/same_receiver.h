#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/port_backend.h"

namespace velk {

// What a port says of the USB device behind it, kept from when it was opened: enough to find the
// same receiver again when it comes back under another name (ttyUSB0 after a replug as ttyUSB1).
struct PortDescription {
  std::string name;
  std::optional<std::string> usbProduct;
  std::optional<std::string> usbSerial;
  std::optional<std::string> usbManufacturer;
  std::optional<PortHandle::UsbIds> usbIds;

  // Whether anything identifies the device (a pseudo-terminal has nothing).
  bool identifiable() const { return usbSerial.has_value() || usbProduct.has_value(); }
};

PortDescription describePort(const PortHandle& port);
// Every port the backend lists, described; a port that cannot be looked up is left out.
std::vector<PortDescription> describePorts(PortBackend& backend);

// How a present port was found to be the lost receiver, for the operator's line.
struct SameReceiver {
  std::string name;
  std::string because;  // "the same USB serial number SN0001", …
};

// The one port among `present` (other than the lost one's name) that is the lost receiver: the
// same USB serial number where the lost one had one (and the same product, ids and maker where
// both have them); without a serial number, the same product string, ids and maker, and only
// when a single port has them, since two such adapters cannot be told apart. Nothing otherwise.
std::optional<SameReceiver> findSameReceiver(const PortDescription& lost,
                                             const std::vector<PortDescription>& present);

}  // namespace velk
