#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/output/velk_version.h"

namespace {

constexpr const char* kHelp = R"(usage: velk-cli COMMAND [options]

Headless commands of velk.

commands:
  replay     replay a capture through the processor and write the measurement table as CSV
  export     write the measurement table of a session file as CSV
  check      check a session file with SQLite's integrity check
  info       say what a session file holds: runs, cycles, duration, times, rows, devices
  events     list the zone events a session recorded (tags entering and leaving zones)
  simulate   write a simulated installation's capture and its ground truth

Run `velk-cli COMMAND --help` for a command's options; `velk-cli --version` says the version
and the commit it was built from.
)";

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) makes a write fail with an error the session reports, instead
  // of killing the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kHelp;
    return 2;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kHelp;
    return 0;
  }
  if (command == "--version") {
    std::cout << velk::versionLine("velk-cli") << "\n";
    return 0;
  }
  if (command == "replay") return velk::cli::runReplayCommand(args);
  if (command == "export") return velk::cli::runExportCommand(args);
  if (command == "check") return velk::cli::runCheckCommand(args);
  if (command == "info") return velk::cli::runInfoCommand(args);
  if (command == "events") return velk::cli::runEventsCommand(args);
  if (command == "simulate") return velk::cli::runSimulateCommand(args);
  std::cerr << "velk-cli: unknown command '" << command << "'\n" << kHelp;
  return 2;
}
