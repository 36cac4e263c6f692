/*
 * Builds the program's version line from the VELK_VERSION macro, fixed at compile time.
 */
#include "core/output/velk_version.h"

namespace velk {

const char* velkVersion() {
  return VELK_VERSION;
}

std::string versionLine(const std::string& program) {
  return program + " " + velkVersion() + " (commit " + velkCommit() + ")";
}

}  // namespace velk
