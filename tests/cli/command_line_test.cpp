/*
 * Checks command-line parsing at two levels: a CommandLine inside the test process, and the built
 * velk-cli binary run as a child. DemoCommand declares its operand and options on a CommandLine
 * that writes into the struct's own fields, so a test parses a list of arguments and then reads
 * the fields, the returned status and the captured standard error. An empty status means the
 * command may go on, while 0 or 2 ends it. The last test runs a table of argument lists through
 * the binary and looks for fragments of text in its output.
 */
#include "cli/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_process.h"

namespace velk::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A command with one of each kind of declaration, and what its parse left.
struct DemoCommand {
  std::string input;
  std::string out;
  bool quiet = false;
  // Stays empty until --count is accepted, so an absent option differs from any number.
  std::optional<int> count;
  // The declarations below tie this to the fields of this very object (the --count reader captures
  // `this`), so a copied DemoCommand would still write into the original.
  CommandLine line{"demo", "velk-cli demo INPUT --out FILE [--count N] [--quiet]",
                   "A command to try the declarations on."};

  DemoCommand() {
    // The last two texts are the errors for no operand and for a second one.
    line.operand("INPUT", input, "what to read", "no input given", "more than one input given");
    line.fileOption("--out", "FILE", out, "where to write");
    line.require("--out");
    // The reader returns nothing when it takes the value, or the error text when it refuses it.
    // The size test comes first, so value[0] is read only from a one-character string: "3" stores
    // '3' - '0' = 3, while "12" and "-1" fail on their length.
    line.option("--count", "N", "how many, 1 to 9", "a whole number from 1 to 9",
                [this](const std::string& value) -> std::optional<std::string> {
                  if (value.size() != 1 || value[0] < '1' || value[0] > '9')
                    return notAValue("--count", "a whole number from 1 to 9", value);
                  count = value[0] - '0';
                  return std::nullopt;
                });
    line.flag("--quiet", quiet, "say nothing");
    line.notes("Exit status: 0, or 2 on bad options.\n");
  }

  // The exit status (nothing: go on) and what went to standard error.
  std::pair<std::optional<int>, std::string> parse(const std::vector<std::string>& args) {
    ::testing::internal::CaptureStderr();
    // Parsing has to happen between the start of the capture and its end in the return below,
    // which also frees standard error for the next capture.
    const std::optional<int> status = line.parse(args);
    return {status, ::testing::internal::GetCapturedStderr()};
  }
};

TEST(CommandLine, TakesWhatIsDeclared) {
  DemoCommand demo;
  // Covers both ways to give a value: as the next argument (--out a) and joined with an equals
  // sign (--count=3).
  const auto [status, err] = demo.parse({"in.bin", "--out", "a", "--count=3", "--quiet"});
  EXPECT_FALSE(status.has_value()) << err;
  EXPECT_EQ(demo.input, "in.bin");
  EXPECT_EQ(demo.out, "a");
  EXPECT_EQ(demo.count, 3);
  EXPECT_TRUE(demo.quiet);
  EXPECT_TRUE(demo.line.given("--count"));
}

TEST(CommandLine, ARepeatedOptionKeepsItsLastValue) {
  DemoCommand demo;
  const auto [status, err] = demo.parse({"--out", "a", "in.bin", "--out", "b"});
  EXPECT_FALSE(status.has_value()) << err;
  EXPECT_EQ(demo.out, "b");
  EXPECT_FALSE(demo.line.given("--count"));
}

TEST(CommandLine, EveryBadCommandLineIsOneUsageErrorInTheCommandsWords) {
  // An argument such as --quiet after --out counts as a missing file name, but -1 after --count
  // reaches the reader and is refused as a value.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--out", "a"}, "no input given"},
      {{"in.bin"}, "--out FILE is required"},
      {{"in.bin", "other.bin", "--out", "a"}, "more than one input given"},
      {{"in.bin", "--out", "a", "--frobnicate"}, "unknown option --frobnicate"},
      {{"in.bin", "--out", "a", "-x"}, "unknown option -x"},
      {{"in.bin", "--out"}, "--out needs a file name"},
      {{"in.bin", "--out", "--quiet"}, "--out needs a file name"},
      {{"in.bin", "--out", ""}, "--out needs a file name"},
      {{"in.bin", "--out", "a", "--count"}, "--count needs a whole number from 1 to 9"},
      {{"in.bin", "--out", "a", "--count", "12"},
       "--count needs a whole number from 1 to 9, not '12'"},
      {{"in.bin", "--out", "a", "--count", "-1"},
       "--count needs a whole number from 1 to 9, not '-1'"},
  };
  for (const auto& bad : cases) {
    // A new command for each case, so no field or given option carries over from the one before.
    DemoCommand demo;
    const auto [status, err] = demo.parse(bad.args);
    EXPECT_EQ(status, 2) << bad.message;
    // Compares the whole of standard error, so a second message would fail the case too.
    EXPECT_EQ(err, "velk-cli demo: " + bad.message + "\n(see velk-cli demo --help)\n");
  }
}

TEST(CommandLine, HelpListsEveryDeclarationAndWinsOverErrors) {
  DemoCommand demo;
  ::testing::internal::CaptureStdout();
  // The unknown option comes first, and the input and --out are missing as well, yet help must
  // still win with status 0.
  const auto [status, err] = demo.parse({"--frobnicate", "--help"});
  const std::string help = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "");
  EXPECT_THAT(help, HasSubstr("usage: velk-cli demo INPUT --out FILE [--count N] [--quiet]\n"));
  for (const char* line : {"  INPUT", "  --out FILE", "  --count N", "  --quiet",
                           "Exit status: 0, or 2 on bad options."})
    EXPECT_THAT(help, HasSubstr(line));
  EXPECT_EQ(demo.line.help(), help);
}

TEST(CommandLine, LongHelpIsWrappedUnderItsColumn) {
  std::string ignored;
  CommandLine line("demo", "velk-cli demo", "Summary.");
  // The text starts at column 12: two spaces, the 8 characters of "--file F" and two more. On one
  // line it would take 12 + 30 + 1 + 70 = 113 characters, over the limit of 100, so it breaks at
  // the space.
  line.fileOption("--file", "F", ignored, std::string(30, 'a') + " " + std::string(70, 'b'));
  line.fileOption("--a-very-long-option-name", "VALUE", ignored, "short");
  const std::string help = line.help();
  EXPECT_THAT(help, HasSubstr("  --file F  " + std::string(30, 'a') + "\n" + std::string(12, ' ') +
                              std::string(70, 'b') + "\n"));
  // Too long to share its line: the text goes under it.
  EXPECT_THAT(help,
              HasSubstr("  --a-very-long-option-name VALUE\n" + std::string(12, ' ') + "short\n"));
  for (std::size_t start = 0; start < help.size();) {
    const std::size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 100u) << help.substr(start, end - start);
    start = end + 1;
  }
}

// The commands of the real binary: the top level and each command's help and errors.
TEST(VelkCliCommands, TopLevelAndEachCommandsHelp) {
  const auto dir = test::freshTestDirectory("velk_cli_commands");
  const struct {
    // Passed to execv without a shell, so the tab in "hall\t2" arrives as a single character.
    std::vector<std::string> args;
    int status;
    // This and `err` are fragments to find, not whole outputs; an empty one leaves its stream
    // unchecked.
    std::string out;
    std::string err;
  } cases[] = {
      {{}, 2, "", "usage: velk-cli COMMAND"},
      {{"frobnicate"}, 2, "", "velk-cli: unknown command 'frobnicate'"},
      {{"--help"}, 0, "  simulate   write a simulated installation's capture", ""},
      {{"--version"}, 0, "velk-cli ", ""},
      {{"replay", "--help"}, 0, "  --mqtt-credentials FILE  broker user and password", ""},
      {{"replay", "--help"}, 0, "  --positioning MODE", ""},
      {{"export", "--help"}, 0, "  --salvage", ""},
      {{"check", "--help"}, 0, "usage: velk-cli check SESSION", ""},
      {{"info", "--help"}, 0, "  --json", ""},
      {{"events", "--help"}, 0, "  --csv OUT", ""},
      {{"simulate", "--help"}, 0, "  --nlos-episode-mm MIN:MAX\n", ""},
      {{"replay", "x.cap", "--csv", "o.csv", "--mqtt"},
       2,
       "",
       "velk-cli replay: --mqtt needs a value"},
      {{"replay", "x.cap", "--csv", "o.csv", "--positioning", "best"},
       2,
       "",
       "velk-cli replay: --positioning needs specified or robust, not 'best'"},
      {{"replay", "x.cap", "--csv", "o.csv", "--chunk", "0"},
       2,
       "",
       "velk-cli replay: --chunk needs a whole number from 1 to 9223372036854775807, not '0'"},
      {{"replay", "x.cap", "--csv", "o.csv", "--zones", "missing.json"},
       2,
       "",
       "velk-cli replay: --zones missing.json"},
      {{"export", "s.session"}, 2, "", "velk-cli export: --csv OUT is required"},
      {{"events", "a", "b"}, 2, "", "velk-cli events: more than one session given"},
      {{"check"}, 2, "", "velk-cli check: no session given"},
      {{"run", "--help"}, 0, "  --station NAME", ""},
      {{"run", "--demo", "--station", "hall\t2"},
       2,
       "",
       "velk-cli run: --station: 'hall\t2' holds a control character"},
      {{"simulate", "--out", "a", "--truth", "b", "--nlos-episode-s", "1-4"},
       2,
       "",
       "velk-cli simulate: --nlos-episode-s needs two durations MIN:MAX in s, not '1-4'"},
  };
  for (const auto& c : cases) {
    // Every case reuses the same two output files, which is fine because each run truncates them
    // and its text is read before the next starts.
    const test::CliOutcome run = test::runCliIn(dir, c.args);
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    EXPECT_EQ(run.status, c.status) << shown << run.err;
    if (!c.out.empty()) {
      EXPECT_THAT(run.out, HasSubstr(c.out)) << shown;
    }
    if (!c.err.empty()) {
      EXPECT_THAT(run.err, HasSubstr(c.err)) << shown;
    }
    // Error messages and the usage text name velk-cli, so a successful run must not have that name
    // on standard error.
    if (c.status == 0) {
      EXPECT_THAT(run.err, Not(HasSubstr("velk-cli"))) << shown;
    }
  }
}

}  // namespace
}  // namespace velk::cli
