#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/output/mqtt_settings.h"

namespace velk {

// The live output's options as text, as a command line or the settings dialog gives them.
struct MqttOptionText {
  std::optional<std::string> url;              // --mqtt URL
  std::optional<std::string> caFile;           // --mqtt-ca FILE
  std::optional<std::string> prefix;           // --mqtt-prefix PREFIX
  std::optional<std::string> qos;              // --mqtt-qos 0|1
  std::optional<std::string> credentialsFile;  // --mqtt-credentials FILE
  std::optional<std::string> station;          // --station NAME
};

// One live-output option, declared once for every command line that takes it: its name, what
// its value is called and its help text (lines after the first continue under the first).
struct MqttOptionDeclaration {
  const char* name;
  const char* valueName;
  const char* help;
  std::optional<std::string> MqttOptionText::*field;
};

extern const std::vector<MqttOptionDeclaration> kMqttOptionDeclarations;

// The options' lines for a command's --help.
std::string mqttOptionsHelp();

enum class MqttOptionMatch {
  NotMqtt,       // args[i] is some other option: nothing changed
  Taken,         // stored in `text`; i is on the option's value
  MissingValue,  // args[i] is one of ours but has no value; `error` says which
};

// Reads one live-output option at args[i] into `text`, so a command's own option loop can
// hand over what it does not know.
MqttOptionMatch takeMqttOption(const std::vector<std::string>& args, std::size_t& i,
                               MqttOptionText& text, std::string& error);

// Throws std::invalid_argument (a line that starts "--station: ") when `station` cannot name a
// station: it is empty or holds a control character.
void checkStationName(const std::string& station);

// Looks up an environment variable; the process's own by default, a table in tests.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> processEnvironment(const char* name);

// What the options come to: settings, an error, or neither (no --mqtt: live output is off).
struct MqttSettingsResult {
  std::optional<MqttSettings> settings;
  std::string error;  // one line; never holds a password
};

// Checks the options and reads the credentials (from --mqtt-credentials, else from
// VELK_MQTT_USER and VELK_MQTT_PASSWORD). Nothing here connects: an unreachable broker is the
// publisher's to report.
MqttSettingsResult resolveMqttSettings(const MqttOptionText& text,
                                       const EnvironmentLookup& environment = processEnvironment);

}  // namespace velk
