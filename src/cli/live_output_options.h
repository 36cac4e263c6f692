#pragma once

#include "cli/command_line.h"
#include "core/output/mqtt_options.h"

namespace velk::cli {

// Declares the live output's options (--mqtt and its companions) on a command line; their
// values land in `text` as given, for resolveMqttSettings to judge. A command whose --station
// means more than the live output's declares that one itself (withStation false).
void declareLiveOutputOptions(CommandLine& commandLine, MqttOptionText& text,
                              bool withStation = true);

}  // namespace velk::cli
