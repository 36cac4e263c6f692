#pragma once

#include <string>
#include <vector>

namespace velk::cli {

// Each command takes the arguments after its name and returns the process exit code.
int runReplayCommand(const std::vector<std::string>& args);
int runSimulateCommand(const std::vector<std::string>& args);
int runExportCommand(const std::vector<std::string>& args);
int runCheckCommand(const std::vector<std::string>& args);
int runInfoCommand(const std::vector<std::string>& args);
int runEventsCommand(const std::vector<std::string>& args);
int runReportCommand(const std::vector<std::string>& args);
int runRunCommand(const std::vector<std::string>& args);

}  // namespace velk::cli
