#pragma once

#include <string>
#include <string_view>

namespace velk::cli {

// A bad command line: "velk-cli COMMAND: MESSAGE" and where the help is, on standard error.
// Returns the exit status for bad options, 2.
int commandUsageError(std::string_view command, const std::string& message);

}  // namespace velk::cli
