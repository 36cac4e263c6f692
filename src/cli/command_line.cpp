#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "cli/usage_error.h"

namespace velk::cli {
namespace {

// A value a taker refused; carries the usage error out of CLI11's parse.
class RefusedValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options whose names with their values fit in this many columns have their help beside them;
// longer ones have it on the next line.
constexpr std::size_t kLongestLeadBeside = 24;

// One line of the options' help: "--csv OUT" and its text, or a paragraph of its own.
struct HelpEntry {
  std::string lead;
  std::string text;
};

constexpr std::size_t kHelpWidth = 100;

// Breaks one line of help text at spaces so that none is wider than `width` (a word wider than
// that stands alone).
std::vector<std::string> wrapped(const std::string& line, std::size_t width) {
  std::vector<std::string> lines;
  std::string current;
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    const std::string word = line.substr(start, end - start);
    if (!current.empty() && current.size() + 1 + word.size() > width) {
      lines.push_back(current);
      current.clear();
    }
    current += (current.empty() ? "" : " ") + word;
    start = end + 1;
  }
  lines.push_back(current);
  return lines;
}

// Sets `text` under a column `indent` wide: the first line after `lead`, the others indented.
// Line breaks in `text` are kept; longer lines are wrapped.
void appendIndented(std::string& out, const std::string& lead, const std::string& text,
                    std::size_t indent) {
  std::string first = "  " + lead;
  if (first.size() + 2 > indent) {  // at least two spaces between
    out += first + "\n";
    first.clear();
  }
  first.resize(indent, ' ');
  bool firstLine = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    for (const std::string& line : wrapped(text.substr(start, end - start), kHelpWidth - indent)) {
      out += (firstLine ? first : std::string(indent, ' ')) + line + "\n";
      firstLine = false;
    }
    start = end + 1;
  }
}

}  // namespace

std::string notAValue(const std::string& name, const std::string& what, const std::string& value) {
  return name + " needs " + what + ", not '" + value + "'";
}

struct CommandLine::Parts {
  std::string command;
  std::string synopsis;
  std::string summary;
  std::string notes;
  CLI::App app;
  std::vector<HelpEntry> entries;
  std::vector<std::pair<CLI::Option*, std::string>> required;   // option, "--csv OUT"
  std::vector<std::pair<std::string, std::string>> valueNames;  // name, value name
  CLI::Option* operand = nullptr;
  std::string operandMissing;
  std::string operandExtra;

  Parts(std::string commandName, std::string usage, std::string about)
      : command(std::move(commandName)),
        synopsis(std::move(usage)),
        summary(std::move(about)),
        app(summary, "velk-cli " + command) {}

  std::string valueNameOf(const std::string& name) const {
    for (const auto& [option, valueName] : valueNames)
      if (option == name) return valueName;
    return {};
  }

  // The first of the arguments CLI11 left over: an option it does not know, or an operand too
  // many. Nothing when none is left.
  std::optional<std::string> leftOverError() {
    for (const std::string& arg : app.remaining()) {
      if (arg.size() > 1 && arg[0] == '-') return "unknown option " + arg;
      if (operand != nullptr) return operandExtra;
      return "unexpected argument '" + arg + "'";
    }
    return std::nullopt;
  }

  std::optional<std::string> missingError() {
    if (operand != nullptr && operand->count() == 0) return operandMissing;
    for (const auto& [option, lead] : required)
      if (option->count() == 0) return lead + " is required";
    return std::nullopt;
  }
};

CommandLine::CommandLine(std::string command, std::string synopsis, std::string summary)
    : parts_(std::make_unique<Parts>(std::move(command), std::move(synopsis), std::move(summary))) {
  parts_->app.allow_extras();
  parts_->app.set_help_flag("-h,--help");
}

CommandLine::~CommandLine() = default;

const std::string& CommandLine::command() const {
  return parts_->command;
}

void CommandLine::operand(const std::string& valueName, std::string& target,
                          const std::string& help, const std::string& missing,
                          const std::string& extra) {
  parts_->operand = parts_->app.add_option(valueName, target);
  parts_->operandMissing = missing;
  parts_->operandExtra = extra;
  parts_->entries.push_back({valueName, help});
}

void CommandLine::option(const std::string& name, const std::string& valueName,
                         const std::string& help, const std::string& what, ValueTaker take) {
  // Zero or one value: an option given last, or followed by another option, reaches the taker
  // with no value and is refused in the command's own words rather than CLI11's.
  parts_->app
      .add_option_function<std::string>(
          name,
          [name, what, take = std::move(take)](const std::string& value) {
            if (value.empty()) throw RefusedValue(name + " needs " + what);
            if (const std::optional<std::string> error = take(value)) throw RefusedValue(*error);
          })
      ->expected(0, 1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  parts_->valueNames.emplace_back(name, valueName);
  parts_->entries.push_back({name + " " + valueName, help});
}

void CommandLine::fileOption(const std::string& name, const std::string& valueName,
                             std::string& target, const std::string& help) {
  option(name, valueName, help, "a file name", [&target](const std::string& value) {
    target = value;
    return std::optional<std::string>();
  });
}

void CommandLine::flag(const std::string& name, bool& target, const std::string& help) {
  parts_->app.add_flag(name, target);
  // "-q,--quiet" is shown as "-q, --quiet".
  std::string lead = name;
  for (std::size_t at = lead.find(','); at != std::string::npos; at = lead.find(',', at + 2))
    lead.replace(at, 1, ", ");
  parts_->entries.push_back({lead, help});
}

void CommandLine::require(const std::string& name) {
  CLI::Option* option = parts_->app.get_option(name);
  parts_->required.emplace_back(option, name + " " + parts_->valueNameOf(name));
}

void CommandLine::helpText(const std::string& text) {
  parts_->entries.push_back({{}, text});
}

void CommandLine::notes(const std::string& text) {
  parts_->notes = text;
}

std::optional<int> CommandLine::parse(const std::vector<std::string>& args) {
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    parts_->app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::cout << help();
    return 0;
  } catch (const RefusedValue& refused) {
    return commandUsageError(parts_->command, refused.what());
  } catch (const CLI::ParseError& error) {
    return commandUsageError(parts_->command, error.what());
  }
  if (const std::optional<std::string> error = parts_->leftOverError())
    return commandUsageError(parts_->command, *error);
  if (const std::optional<std::string> error = parts_->missingError())
    return commandUsageError(parts_->command, *error);
  return std::nullopt;
}

bool CommandLine::given(const std::string& name) const {
  const CLI::Option* option = parts_->app.get_option_no_throw(name);
  return option != nullptr && option->count() > 0;
}

std::string CommandLine::help() const {
  std::size_t indent = 0;
  for (const HelpEntry& entry : parts_->entries) {
    if (!entry.lead.empty() && entry.lead.size() <= kLongestLeadBeside)
      indent = std::max(indent, entry.lead.size());
  }
  indent += 4;  // two spaces before the lead, two after
  std::string out = "usage: " + parts_->synopsis + "\n\n" + parts_->summary + "\n\n";
  for (const HelpEntry& entry : parts_->entries) {
    if (entry.lead.empty()) {
      out += "\n";
      for (const std::string& line : wrapped(entry.text, kHelpWidth - 4)) out += line + "\n";
    } else {
      appendIndented(out, entry.lead, entry.text, indent);
    }
  }
  if (!parts_->notes.empty()) out += "\n" + parts_->notes;
  return out;
}

}  // namespace velk::cli
