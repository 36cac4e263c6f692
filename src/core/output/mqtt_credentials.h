#pragma once

#include <string>

#include "core/output/mqtt_settings.h"

namespace velk {

// Reads a credentials file: "user:password" on one line, or the user on the first line and the
// password on the second. Throws std::runtime_error with a message that names the file but never
// repeats what it holds.
MqttCredentials readMqttCredentialsFile(const std::string& path);

}  // namespace velk
