/*
 * Finds a lost receiver again under a new port name by comparing USB details. describePort records
 * one port's details, describePorts does so for the ports now present, and findSameReceiver first
 * rules out candidates whose details contradict the lost one, then needs exactly one match.
 */
#include "link/same_receiver.h"

namespace velk {
namespace {

// Both have the value and it differs: the two are not the same device.
template <typename T>
bool differ(const std::optional<T>& a, const std::optional<T>& b) {
  // A value missing on either side is no contradiction, so a candidate without a manufacturer
  // string is not ruled out by it.
  return a && b && *a != *b;
}

bool sameKindOfDevice(const PortDescription& lost, const PortDescription& candidate) {
  return !differ(lost.usbProduct, candidate.usbProduct) &&
         !differ(lost.usbManufacturer, candidate.usbManufacturer) &&
         !differ(lost.usbIds, candidate.usbIds);
}

}  // namespace

PortDescription describePort(const PortHandle& port) {
  return PortDescription{port.name(), port.usbProduct(), port.usbSerial(), port.usbManufacturer(),
                         port.usbIds()};
}

std::vector<PortDescription> describePorts(PortBackend& backend) {
  std::vector<PortDescription> described;
  std::vector<std::string> names;
  try {
    names = backend.listPortNames();
  } catch (const PortError&) {
    return described;  // the listing failed: looked at again at the next turn
  }
  for (const std::string& name : names) {
    try {
      described.push_back(describePort(*backend.portByName(name)));
    } catch (const PortError&) {
      // gone between the listing and the look-up
    }
  }
  return described;
}

std::optional<SameReceiver> findSameReceiver(const PortDescription& lost,
                                             const std::vector<PortDescription>& present) {
  if (!lost.identifiable()) return std::nullopt;
  std::vector<const PortDescription*> matches;
  for (const PortDescription& candidate : present) {
    if (candidate.name == lost.name || !sameKindOfDevice(lost, candidate)) continue;
    if (lost.usbSerial) {
      // An absent serial number does not equal a present one, so a candidate without one is left
      // out.
      if (candidate.usbSerial == lost.usbSerial) matches.push_back(&candidate);
    } else if (!candidate.usbSerial && candidate.usbProduct == lost.usbProduct) {
      matches.push_back(&candidate);
    }
  }
  // Two adapters with the same product string and no serial number give two matches, and so no
  // answer rather than a guess.
  if (matches.size() != 1) return std::nullopt;
  const std::string because =
      lost.usbSerial ? "the same USB serial number " + *lost.usbSerial
                     : "the only port of the same USB device (" + *lost.usbProduct + ")";
  return SameReceiver{matches.front()->name, because};
}

}  // namespace velk
