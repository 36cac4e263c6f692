#pragma once

#include <string>

namespace velk {

// A live output settings problem in the application's words: the fields of its settings dialog
// ("broker", "topic prefix", "QoS", "CA file", "credentials file") where the shared checks name
// velk-cli's command-line options ("--mqtt: unknown scheme 'http'" becomes "broker: unknown
// scheme 'http'").
std::string inSettingsWords(std::string problem);

}  // namespace velk
