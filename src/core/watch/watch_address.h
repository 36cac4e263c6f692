#pragma once

#include <optional>
#include <string>

#include "core/output/mqtt_options.h"
#include "core/output/mqtt_settings.h"

namespace velk {

// What `velk --watch mqtt://HOST[:PORT]/PREFIX` watches: the broker, with the live output's own
// TLS and credentials settings, and the topics' prefix under which every station publishes
// (velk/NAME for each station under "velk").
struct WatchAddress {
  MqttSettings broker;  // its prefix is the watched one
  std::string prefix;
  // "mqtt://host:port/prefix", for the title and messages: never names the credentials.
  std::string text() const;
};

struct WatchAddressResult {
  std::optional<WatchAddress> address;
  std::string error;  // one line starting "--watch" or the companion option's name
};

// The prefix is the URL's path (default "velk"); `companions` holds --mqtt-ca and
// --mqtt-credentials as given (its url, prefix, qos and station are not used).
WatchAddressResult resolveWatchAddress(const std::string& url, const MqttOptionText& companions,
                                       const EnvironmentLookup& environment = processEnvironment);

}  // namespace velk
