/*
 * Formats the broker's address from scheme, host and port.
 */
#include "core/output/mqtt_settings.h"

namespace velk {

std::string MqttSettings::brokerText() const {
  // Brackets keep the host's own colons apart from the port's.
  const bool bracketed = host.find(':') != std::string::npos;  // an IPv6 address
  return std::string(tls ? "mqtts://" : "mqtt://") + (bracketed ? "[" + host + "]" : host) + ":" +
         std::to_string(port);
}

}  // namespace velk
