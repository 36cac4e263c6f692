#pragma once

#include "cli/command_line.h"
#include "core/output/mqtt_options.h"

namespace velk::cli {

// Declares the live output's options (--mqtt and its companions) on a command line; their
// values land in `text` as given, for resolveMqttSettings to judge.
void declareLiveOutputOptions(CommandLine& commandLine, MqttOptionText& text);

}  // namespace velk::cli
