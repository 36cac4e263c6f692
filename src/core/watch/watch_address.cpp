/*
 * Turns the one URL given to --watch into broker settings and a topic prefix. The URL is cut at
 * the first slash after the host, the pieces are put into the live output's option form, and
 * resolveMqttSettings() does the checking; its errors come back reworded for --watch.
 */
#include "core/watch/watch_address.h"

namespace velk {
namespace {

constexpr const char* kDefaultPrefix = "velk";

// The live output's checks speak of its own options: a watch's broker and prefix are one URL.
std::string inWatchWords(std::string error) {
  // The colon and space are part of the match, so a message that starts "--mqtt-ca: " keeps its
  // own option's name.
  for (const char* option : {"--mqtt-prefix: ", "--mqtt: "}) {
    const std::string given = option;
    if (error.rfind(given, 0) == 0) return "--watch: " + error.substr(given.size());
  }
  return error;
}

}  // namespace

std::string WatchAddress::text() const {
  return broker.brokerText() + "/" + prefix;
}

WatchAddressResult resolveWatchAddress(const std::string& url, const MqttOptionText& companions,
                                       const EnvironmentLookup& environment) {
  WatchAddressResult result;
  const auto scheme = url.find("://");
  std::string server = url;
  std::string prefix = kDefaultPrefix;
  if (scheme != std::string::npos) {
    const auto slash = url.find('/', scheme + 3);
    if (slash != std::string::npos) {
      server = url.substr(0, slash);
      prefix = url.substr(slash + 1);
      if (prefix.empty()) prefix = kDefaultPrefix;
    }
  }
  if (prefix.find('?') != std::string::npos) {
    result.error = "--watch: the URL has a query; give the topics' prefix alone (mqtt://host/velk)";
    return result;
  }
  MqttOptionText text;
  text.url = server;
  text.prefix = prefix;
  text.caFile = companions.caFile;
  text.credentialsFile = companions.credentialsFile;
  MqttSettingsResult settings = resolveMqttSettings(text, environment);
  if (!settings.settings) {
    result.error = inWatchWords(settings.error);
    return result;
  }
  result.address = WatchAddress{*settings.settings, prefix};
  return result;
}

}  // namespace velk
