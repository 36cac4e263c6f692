/*
 * Prints the message on one line and the command's help hint on the next.
 */
#include "cli/usage_error.h"

#include <iostream>

namespace velk::cli {

int commandUsageError(std::string_view command, const std::string& message) {
  std::cerr << "velk-cli " << command << ": " << message << "\n(see velk-cli " << command
            << " --help)\n";
  return 2;
}

}  // namespace velk::cli
