#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/stop_signals.h"
#include "core/output/velk_version.h"

namespace {

// velk-cli's commands, each declared once: its name, what it does (for the help) and what runs
// it with the arguments after its name.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(const std::vector<std::string>& args);
};

const std::vector<Command> kCommands = {
    {"replay", "replay a capture through the processor and write the measurement table as CSV",
     velk::cli::runReplayCommand},
    {"export", "write the measurement table of a session file as CSV, or its tracks (--positions)",
     velk::cli::runExportCommand},
    {"check", "check a session file: its size against its pages, and SQLite's integrity check",
     velk::cli::runCheckCommand},
    {"info", "say what a session file holds: runs, cycles, duration, times, rows, devices",
     velk::cli::runInfoCommand},
    {"events", "list the zone events a session recorded (tags entering and leaving zones)",
     velk::cli::runEventsCommand},
    {"report", "sum up a session's tracks: distance, time moving and in zones, heatmap, paths",
     velk::cli::runReportCommand},
    {"simulate", "write a simulated installation's capture and its ground truth",
     velk::cli::runSimulateCommand},
    {"run", "read the receiver live, without a screen: the session, the live output, until stopped",
     velk::cli::runRunCommand},
};

std::string help() {
  std::string text =
      "usage: velk-cli COMMAND [options]\n\nHeadless commands of velk.\n\ncommands:\n";
  for (const Command& command : kCommands) {
    std::string name = std::string("  ") + command.name;
    name.resize(13, ' ');
    text += name + command.summary + "\n";
  }
  text +=
      "\nRun `velk-cli COMMAND --help` for a command's options; `velk-cli --version` says the "
      "version\nand the commit it was built from.\n\nA command stopped by SIGTERM, SIGINT or "
      "SIGHUP, or whose standard output's reader\nwent away (`velk-cli ... | head`), keeps what "
      "it has committed, removes its temporary\nfiles and exits with 128 + the signal's number "
      "(143, 130, 129, 141); `velk-cli run` exits 0\non SIGTERM and SIGINT, its way of being "
      "stopped.\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) makes a write fail with an error the session reports, instead
  // of killing the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // A closed pipe is told by the write's EPIPE, so that a command whose reader went away still
  // cleans up behind itself.
  velk::cli::ignoreBrokenPipes();

  // The commands are CLI11 subcommands that take every argument after their name as they come;
  // each command declares and checks its own options.
  CLI::App app{"Headless commands of velk.", "velk-cli"};
  app.set_help_flag();
  app.allow_extras();
  bool helpAsked = false;
  bool versionAsked = false;
  app.add_flag("-h,--help", helpAsked);
  app.add_flag("--version", versionAsked);
  std::vector<std::pair<CLI::App*, const Command*>> subcommands;
  for (const Command& command : kCommands) {
    CLI::App* subcommand = app.add_subcommand(command.name, command.summary);
    subcommand->prefix_command();
    subcommand->set_help_flag();
    subcommands.emplace_back(subcommand, &command);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError&) {
    std::cerr << help();
    return 2;
  }
  for (const auto& [subcommand, command] : subcommands) {
    if (!subcommand->parsed()) continue;
    const int status = command->run(subcommand->remaining());
    // What the command wrote to standard output reached no one.
    if (status == 0 && velk::cli::standardOutputClosed()) return velk::cli::stoppedStatus(SIGPIPE);
    return status;
  }
  if (helpAsked) {
    std::cout << help();
    return 0;
  }
  if (versionAsked) {
    std::cout << velk::versionLine("velk-cli") << "\n";
    return 0;
  }
  const std::vector<std::string> rest = app.remaining();
  if (rest.empty()) {
    std::cerr << help();
    return 2;
  }
  if (rest.front() == "help") {
    std::cout << help();
    return 0;
  }
  std::cerr << "velk-cli: unknown command '" << rest.front() << "'\n" << help();
  return 2;
}
