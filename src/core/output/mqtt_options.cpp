/*
 * Turns the live output's options from text into checked settings. One table of declarations
 * drives the help text, the matching of command-line arguments and the test for options given
 * without a broker URL. A command's loop fills the text fields through takeMqttOption;
 * resolveMqttSettings then runs a checker for each field that was given. The checkers throw, and
 * resolveMqttSettings turns the exception into the result's error line, so its caller gets
 * settings, an error or neither.
 */
#include "core/output/mqtt_options.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/output/mqtt_credentials.h"

namespace velk {

// The order here is the order of the help lines and of the search for options given without
// --mqtt. A new row is parsed and listed at once, but its value reaches the settings only through
// code in resolveMqttSettings.
const std::vector<MqttOptionDeclaration> kMqttOptionDeclarations = {
    {"--mqtt", "URL",
     "publish live output to the broker at mqtt://host[:port] (default\n"
     "port 1883) or mqtts://host[:port] (TLS, default port 8883)",
     &MqttOptionText::url},
    {"--mqtt-ca", "FILE", "mqtts://: the certificate authority file (default: the system's)",
     &MqttOptionText::caFile},
    {"--mqtt-prefix", "PREFIX", "topic prefix (default velk/<capture or receiver name>)",
     &MqttOptionText::prefix},
    {"--mqtt-qos", "0|1", "delivery guarantee (default 1: at least once)", &MqttOptionText::qos},
    {"--mqtt-credentials", "FILE",
     "broker user and password: \"user:password\", or two lines; without\n"
     "it, VELK_MQTT_USER and VELK_MQTT_PASSWORD are used when set",
     &MqttOptionText::credentialsFile},
    {"--station", "NAME",
     "this station's name, for several on one broker: in every payload\n"
     "(\"station\") and, without --mqtt-prefix, in the topics (velk/NAME)",
     &MqttOptionText::station},
};

std::string mqttOptionsHelp() {
  constexpr std::size_t kHelpColumn = 27;
  std::string out;
  for (const MqttOptionDeclaration& option : kMqttOptionDeclarations) {
    std::string line = std::string("  ") + option.name + " " + option.valueName;
    // Pads the name to the help column, but would also cut a longer one. The longest now, "
    // --mqtt-credentials FILE", takes 25 of the 27 characters.
    line.resize(kHelpColumn, ' ');
    for (const char c : std::string(option.help)) {
      line += c;
      // Indents a continuation line so that it starts under the first line's help text.
      if (c == '\n') line += std::string(kHelpColumn, ' ');
    }
    out += line + "\n";
  }
  return out;
}

namespace {

// The URL as it may appear in a message: one that holds '@' may hold a password, so it is not
// repeated.
std::string quotedUrl(const std::string& url) {
  if (url.find('@') != std::string::npos) return "(the given URL)";
  return "'" + url + "'";
}

struct Broker {
  std::string host;
  int port = 0;
  bool tls = false;
};

// Splits the URL by hand into scheme, host and port. The scheme sets TLS and the default port; an
// explicit port replaces that default at the end.
Broker parseBrokerUrl(const std::string& url) {
  // Throws on every call, so the code after a failed check can rely on what was checked, such as
  // `separator` being a real position.
  const auto fail = [](const std::string& what) { throw std::invalid_argument("--mqtt: " + what); };
  const auto separator = url.find("://");
  if (separator == std::string::npos)
    fail("expected mqtt://host[:port] or mqtts://host[:port], got " + quotedUrl(url));
  std::string scheme = url.substr(0, separator);
  // Schemes match in any case: "MQTTS" becomes "mqtts". The cast keeps bytes above 0x7F from
  // reaching tolower as negative values, which is undefined.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Broker broker;
  if (scheme == "mqtt") {
    broker.port = 1883;
  } else if (scheme == "mqtts") {
    broker.tls = true;
    broker.port = 8883;
  } else {
    // The text before "://" can itself hold a password when the URL has an '@', so it is then left
    // out of the message.
    const std::string shown = url.find('@') == std::string::npos ? scheme : "of the given URL";
    fail("unknown scheme '" + shown + "' (use mqtt:// or mqtts://)");
  }
  std::string rest = url.substr(separator + 3);
  if (rest.find('@') != std::string::npos)
    fail(
        "the URL must not hold a user or password: put them in a file given with "
        "--mqtt-credentials, or in VELK_MQTT_USER and VELK_MQTT_PASSWORD");
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find_first_of("/?#") != std::string::npos)
    fail("URL " + quotedUrl(url) + " has a path; give the topic prefix with --mqtt-prefix");

  std::string portText;
  // Brackets keep an IPv6 address's colons apart from the port's: "[::1]:1883" gives host "::1"
  // and port text "1883".
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) fail("URL " + quotedUrl(url) + " has an unclosed '['");
    broker.host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') fail("URL " + quotedUrl(url) + " is not host[:port]");
      portText = after.substr(1);
      if (portText.empty()) fail("URL " + quotedUrl(url) + " has an empty port");
    }
  } else {
    const auto colon = rest.find(':');
    if (colon != std::string::npos && rest.find(':', colon + 1) != std::string::npos)
      fail("URL " + quotedUrl(url) + ": write an IPv6 address in brackets, [::1]:1883");
    // Without a colon the count is npos, which takes the whole rest as the host.
    broker.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      portText = rest.substr(colon + 1);
      if (portText.empty()) fail("URL " + quotedUrl(url) + " has an empty port");
    }
  }
  if (broker.host.empty()) fail("URL " + quotedUrl(url) + " has no host");
  for (const char c : broker.host) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      fail("URL " + quotedUrl(url) + " has a space or control character in its host");
  }
  if (!portText.empty()) {
    int port = 0;
    for (const char c : portText) {
      // Stopping once the value passes 65535 keeps a long run of digits from overflowing the int.
      // "999999" reaches 99999 after five digits and the sixth sets -1; "70000" ends the loop as
      // it is and fails the range check below.
      if (c < '0' || c > '9' || port > 65535) {
        port = -1;
        break;
      }
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) fail("port '" + portText + "' is not a number from 1 to 65535");
    broker.port = port;
  }
  return broker;
}

void checkPrefix(const std::string& prefix) {
  const auto fail = [&](const std::string& what) {
    throw std::invalid_argument("--mqtt-prefix: '" + prefix + "' " + what);
  };
  // Must come first: front() and back() below need a prefix that is not empty.
  if (prefix.empty()) throw std::invalid_argument("--mqtt-prefix: the prefix is empty");
  if (prefix.find_first_of("+#") != std::string::npos)
    fail("holds a wildcard (+ or #), which topics cannot");
  if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string::npos)
    fail("has an empty level (a leading, trailing or double '/')");
  for (const char c : prefix) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) fail("holds a control character");
  }
}

int parseQos(const std::string& text) {
  if (text == "0") return 0;
  if (text == "1") return 1;
  throw std::invalid_argument("--mqtt-qos: expected 0 or 1, got '" + text + "'");
}

void checkCaFile(const std::string& path) {
  std::error_code error;
  // The error_code overload reports a bad path as false instead of throwing. The file is opened
  // only to see that it can be read; its contents are not checked here.
  if (!std::filesystem::is_regular_file(path, error) || !std::ifstream(path))
    throw std::invalid_argument("--mqtt-ca: cannot read the CA file " + path);
}

// A user set to an empty string counts as not set. A user without a password is accepted with an
// empty password, while a password without a user is an error.
std::optional<MqttCredentials> credentialsFromEnvironment(const EnvironmentLookup& environment) {
  std::optional<std::string> user = environment("VELK_MQTT_USER");
  std::optional<std::string> password = environment("VELK_MQTT_PASSWORD");
  if (user && user->empty()) user.reset();
  if (!user) {
    if (password && !password->empty())
      throw std::invalid_argument("VELK_MQTT_PASSWORD is set but VELK_MQTT_USER is not");
    return std::nullopt;
  }
  return MqttCredentials{*user, password.value_or("")};
}

}  // namespace

// A station's name is a payload's text and, as one topic level, its prefix: any printable text.
void checkStationName(const std::string& station) {
  if (station.empty()) throw std::invalid_argument("--station: the name is empty");
  // Characters such as '/' or '+' pass here; makeMqttPublisher puts the name through topicLevel
  // before using it in a topic.
  for (const char c : station) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      throw std::invalid_argument("--station: '" + station + "' holds a control character");
  }
}

// `i` must be a valid index into `args`. An option given twice keeps its last value.
MqttOptionMatch takeMqttOption(const std::vector<std::string>& args, std::size_t& i,
                               MqttOptionText& text, std::string& error) {
  for (const MqttOptionDeclaration& option : kMqttOptionDeclarations) {
    if (args[i] != option.name) continue;
    if (i + 1 >= args.size()) {
      error = std::string(option.name) + " needs a value";
      return MqttOptionMatch::MissingValue;
    }
    // Moves `i` onto the value, so the caller's loop steps past it with its usual increment.
    text.*option.field = args[++i];
    return MqttOptionMatch::Taken;
  }
  return MqttOptionMatch::NotMqtt;
}

std::optional<std::string> processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty comes back as an empty string, not as nullopt;
  // credentialsFromEnvironment handles that case itself.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

MqttSettingsResult resolveMqttSettings(const MqttOptionText& text,
                                       const EnvironmentLookup& environment) {
  MqttSettingsResult result;
  if (!text.url) {
    // Without a URL, a leftover option is reported instead of silently ignored. The first in table
    // order is named: with a prefix and a station given, the message is about --mqtt-prefix.
    for (const MqttOptionDeclaration& option : kMqttOptionDeclarations) {
      if ((text.*option.field).has_value()) {
        result.error = std::string(option.name) + " needs --mqtt URL";
        return result;
      }
    }
    return result;
  }
  try {
    const Broker broker = parseBrokerUrl(*text.url);
    MqttSettings settings;
    settings.host = broker.host;
    settings.port = broker.port;
    settings.tls = broker.tls;
    if (text.caFile) {
      if (!broker.tls) throw std::invalid_argument("--mqtt-ca applies to mqtts:// only");
      checkCaFile(*text.caFile);
      settings.caFile = *text.caFile;
    }
    if (text.prefix) {
      checkPrefix(*text.prefix);
      settings.prefix = *text.prefix;
    }
    if (text.qos) settings.qos = parseQos(*text.qos);
    if (text.station) {
      checkStationName(*text.station);
      settings.station = *text.station;
    }
    // A credentials file replaces the environment entirely: the variables are not even looked up,
    // so a password set there without a user is no error.
    if (text.credentialsFile) {
      settings.credentials = readMqttCredentialsFile(*text.credentialsFile);
    } else {
      settings.credentials = credentialsFromEnvironment(environment);
    }
    // Set only after every check has passed, so a result with an error never carries half-filled
    // settings.
    result.settings = std::move(settings);
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  return result;
}

}  // namespace velk
