/*
 * Carries out the operator's scan, connect and close on the receiver link, telling the receiver
 * from other serial devices by its USB product string.
 */
#include "app/shell/receiver_port_actions.h"

#include <algorithm>

namespace velk {

std::vector<std::string> scanReceiverPorts(ReceiverLink& link, DiagnosticOutput& diagnostics) {
  link.listPorts();
  std::vector<std::string> receivers;
  for (const auto& name : link.portNames()) {
    if (usbProductOf(link.backend(), name, diagnostics) != kReceiverProduct) continue;
    // A name listed twice is kept once; searching the vector keeps scan order, which a sorted set
    // would lose.
    if (std::find(receivers.begin(), receivers.end(), name) != receivers.end()) continue;
    receivers.push_back(name);
  }
  return receivers;
}

void connectReceiverPort(ReceiverLink& link, const std::string& name,
                         DiagnosticOutput& diagnostics) {
  // An empty name, another product and a port already held open all end in the same printed line,
  // with the link untouched.
  if (!name.empty() && usbProductOf(link.backend(), name, diagnostics) == kReceiverProduct &&
      !link.holdsOpen(name)) {
    link.connect(name);
    return;
  }
  diagnostics.writeLine("ELSEE");
}

void closeReceiverPort(DataBufferManager& receiveBuffer, ReceiverLink& link,
                       DiagnosticOutput& diagnostics) {
  diagnostics.writeLine("close");
  receiveBuffer.emptyBuffer();
  link.disconnectFromDevice();
}

}  // namespace velk
