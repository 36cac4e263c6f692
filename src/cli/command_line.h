#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velk::cli {

// Takes an option's value: stores a good one and returns nothing, or returns the whole text of
// the usage error ("--chunk needs a whole number from 1 to ..., not 'x'").
using ValueTaker = std::function<std::optional<std::string>(const std::string& value)>;

// "NAME needs WHAT, not 'VALUE'": the usage error for a value that is not one.
std::string notAValue(const std::string& name, const std::string& what, const std::string& value);

// One command's command line. Each option is declared once, with its help text and what a good
// value looks like; the parsing, the checks, `--help` and the usage errors ("velk-cli COMMAND:
// ...", exit status 2) all come from those declarations.
class CommandLine {
 public:
  // `synopsis` is the usage line (without "usage: "), `summary` the paragraph under it.
  CommandLine(std::string command, std::string synopsis, std::string summary);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // The command's one operand (CAPTURE, SESSION). `missing` is the error when none is given,
  // `extra` when a second one is.
  void operand(const std::string& valueName, std::string& target, const std::string& help,
               const std::string& missing, const std::string& extra);

  // An option with a value. Without one (the option last, or an empty value) the error is
  // "NAME needs WHAT"; `take` judges the values given. A repeated option keeps its last value.
  void option(const std::string& name, const std::string& valueName, const std::string& help,
              const std::string& what, ValueTaker take);
  // An option whose value is a file name.
  void fileOption(const std::string& name, const std::string& valueName, std::string& target,
                  const std::string& help);
  // An option without a value.
  void flag(const std::string& name, bool& target, const std::string& help);
  // The option must be given: "NAME VALUE is required" otherwise.
  void require(const std::string& name);

  // Text set between the options in --help (a heading for a group of options).
  void helpText(const std::string& text);
  // Text after the options in --help: notes, exit statuses.
  void notes(const std::string& text);

  // Parses the arguments after the command's name. Nothing when the command goes on with the
  // values taken; otherwise the exit status, the help or the usage error already written:
  // 0 after --help, 2 after a usage error.
  std::optional<int> parse(const std::vector<std::string>& args);

  // Whether the option was given (after parse).
  bool given(const std::string& name) const;

  std::string help() const;
  const std::string& command() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace velk::cli
