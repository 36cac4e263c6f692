#pragma once

#include <string>

namespace velk {

// The project's version as the build configures it ("0.1.0"), for what leaves the application.
const char* velkVersion();
// The commit the build came from: an abbreviated hash, "+changes" when the checkout held
// uncommitted changes, "unknown" outside a git checkout.
const char* velkCommit();
// "<program> <version> (commit <commit>)", as --version prints it.
std::string versionLine(const std::string& program);

}  // namespace velk
