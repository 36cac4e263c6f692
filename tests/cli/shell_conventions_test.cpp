// What a shell user and a script expect of velk-cli: diagnostic lines that can be silenced or
// sent elsewhere without changing the data, a progress line only for a person at a terminal,
// JSON where asked for, and one CSV dialect.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "cli/simulated_session.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Lines of `text` that do not start with `prefix`.
std::string withoutLinesStarting(const std::string& text, const std::string& prefix) {
  // A line is dropped when the prefix stands at position 0; the same words further along do not
  // count. Each kept line gets a newline, so a text whose last line had none gains one.
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) != 0) kept += line + "\n";
  return kept;
}

// The plain replay is the reference: the runs with -q, --log and -v must give its CSV byte for
// byte, and the lines they print or log are measured against its standard output.
TEST(ShellConventions, QuietLogAndVerboseMoveTheDiagnosticLinesAndNeverChangeTheCsv) {
  const fs::path dir = test::freshTestDirectory("velk-shell");
  const fs::path capture = dir / "walk.cap";
  ASSERT_EQ(test::runCliIn(
                dir, {"simulate", "--out", capture.string(), "--truth", (dir / "t.json").string(),
                      "--anchors", "4", "--tags", "1", "--cycles", "400", "--seed", "2"})
                .status,
            0);
  // Each replay writes the same out.csv whatever its options, so diagnostic lines that name the
  // path can be compared as whole texts. The CSV is read back at once, before the next replay
  // overwrites it.
  const auto replay = [&](const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> args{"replay", capture.string(), "--csv", (dir / "out.csv").string()};
    args.insert(args.end(), options.begin(), options.end());
    const test::CliOutcome run = test::runCliIn(dir, args, name);
    // EXPECT and not ASSERT, because a failing ASSERT does a bare return, which does not compile
    // in a lambda that returns a value.
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    return std::make_pair(run, test::fileText(dir / "out.csv"));
  };
  const auto [plain, csv] = replay("plain", {});
  ASSERT_THAT(plain.out, HasSubstr("CSV file saved: "));  // the diagnostic lines, as always
  // An empty reference would let the CSV comparisons below pass without showing anything.
  ASSERT_FALSE(csv.empty());

  const auto [quiet, quietCsv] = replay("quiet", {"-q"});
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quietCsv, csv);
  const auto [quietLong, quietLongCsv] = replay("quiet-long", {"--quiet"});
  EXPECT_EQ(quietLong.out, "");
  EXPECT_EQ(quietLongCsv, csv);

  // --log appends: two runs, the lines twice, standard output empty.
  const fs::path log = dir / "replay.log";
  for (int run = 0; run < 2; ++run) {
    const auto [logged, loggedCsv] = replay("logged", {"--log", log.string()});
    EXPECT_EQ(logged.out, "");
    EXPECT_EQ(loggedCsv, csv);
  }
  EXPECT_EQ(test::fileText(log), plain.out + plain.out);

  // -v adds the trace lines and nothing else.
  const auto [verbose, verboseCsv] = replay("verbose", {"-v"});
  // Checked beside the filtered comparison: if -v printed no trace lines at all, the filter would
  // remove nothing and the next line would still pass.
  EXPECT_THAT(verbose.out, HasSubstr("FIL_X length = "));
  EXPECT_EQ(withoutLinesStarting(verbose.out, "FIL_X length = "), plain.out);
  EXPECT_EQ(verboseCsv, csv);

  // Options refused with status 2, each with a part of its message. The last two aim --log at
  // files the replay itself uses, the capture it reads and the CSV it writes, where log lines
  // would mix with the data.
  const struct {
    std::vector<std::string> options;
    std::string says;
  } refused[] = {
      {{"-q", "-v"}, "-q and -v cannot be used together"},
      {{"-q", "--log", log.string()}, "-q and --log cannot be used together"},
      {{"--log", capture.string()}, "--log " + capture.string() + " is the capture"},
      {{"--log", (dir / "out.csv").string()}, "is OUT"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args{"replay", capture.string(), "--csv", (dir / "out.csv").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::CliOutcome run = test::runCliIn(dir, args, "refused");
    EXPECT_EQ(run.status, 2) << c.says;
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
  EXPECT_EQ(test::fileText(capture).substr(0, 8), "VELKCAP1") << "the capture is untouched";

  // "-" reads the capture from standard input, here a pipe.
  const std::string command = std::string("cat ") + capture.string() +
                              " | " VELK_CLI_BINARY " replay - --csv " +
                              (dir / "piped.csv").string() + " -q";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(test::fileText(dir / "piped.csv"), csv);
}

// Runs velk-cli with standard error on a pseudo-terminal (as in a shell) and standard output in
// a file; what the terminal received.
std::string stderrOnTerminal(const std::vector<std::string>& args, const fs::path& out,
                             int& status) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The slave side cannot be opened until it is granted and unlocked. On failure `status` keeps
  // the caller's value, and the returned text holds no progress line.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pty";
  const std::string slaveName = ::ptsname(master);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The slave is opened in the child alone. If the parent held it too, the read loop below would
    // never see the terminal close and would wait for ever after the child's exit.
    const int slave = ::open(slaveName.c_str(), O_RDWR);
    const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 marks a failed setup and 127 a failed exec. _exit leaves without running the exit
    // handlers or flushing the stream buffers copied from the test process.
    if (slave < 0 || file < 0) ::_exit(126);
    ::dup2(file, 1);
    ::dup2(slave, 2);
    // execv takes pointers to mutable characters, hence the copies. argv points into `binary` and
    // `copies`, so neither may change once the pointers are taken.
    std::string binary = VELK_CLI_BINARY;
    std::vector<std::string> copies = args;
    std::vector<char*> argv{binary.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  std::string received;
  char buffer[4096];
  // The terminal is drained before waitpid: a child that fills the terminal's buffer blocks in its
  // write, and a parent already waiting for its exit would never free it.
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child's side is closed
    received.append(buffer, static_cast<std::size_t>(n));
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  // A child ended by a signal has no exit status and gives -1, which cannot be taken for a code of
  // velk-cli.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  ::close(master);
  return received;
}

// The same capture is replayed three times: with standard error on a terminal, without one, and on
// a terminal with -q. Only the first may show progress.
TEST(ShellConventions, TheProgressLineIsForATerminalOnly) {
  const fs::path dir = test::freshTestDirectory("velk-shell");
  const fs::path capture = dir / "long.cap";
  // Long enough to replay for more than the second after which progress is shown.
  ASSERT_EQ(test::runCliIn(
                dir, {"simulate", "--out", capture.string(), "--truth", (dir / "t.json").string(),
                      "--anchors", "6", "--tags", "6", "--cycles", "2500", "--seed", "4"})
                .status,
            0);
  const std::vector<std::string> args{"replay", capture.string(), "--csv",
                                      (dir / "out.csv").string()};
  int status = 0;
  const std::string terminal = stderrOnTerminal(args, dir / "terminal.out", status);
  EXPECT_EQ(status, 0);
  // The carriage return takes the cursor back to the start of the line, so each update is drawn
  // over the one before.
  EXPECT_THAT(terminal, HasSubstr("\rreplay: "));
  EXPECT_THAT(terminal, HasSubstr("100.0 %"));

  const test::CliOutcome toFile = test::runCliIn(dir, args, "file");
  EXPECT_EQ(toFile.status, 0);
  // Searched without the carriage return, which is stricter: a message such as "velk-cli replay:
  // ..." would fail here too.
  EXPECT_THAT(toFile.err, Not(HasSubstr("replay: ")));
  EXPECT_THAT(toFile.out, HasSubstr("CSV file saved: "));
  EXPECT_THAT(test::fileText(dir / "terminal.out"), HasSubstr("CSV file saved: "));
  int quietStatus = 0;
  std::vector<std::string> quiet = args;
  quiet.push_back("-q");
  EXPECT_THAT(stderrOnTerminal(quiet, dir / "quiet.out", quietStatus),
              Not(HasSubstr("\rreplay: ")));
  EXPECT_EQ(quietStatus, 0);
}

// A replay with a zone whose name needs quoting in CSV, for the events and the JSON forms.
class ZoneEventForms : public ::testing::Test {
 protected:
  // Two strips across x, 4000 to 7000 and 9000 to 12000, that a walking tag enters and leaves. The
  // first name holds both quotes and a comma, the second nothing that needs quoting.
  void SetUp() override {
    dir_ = test::freshTestDirectory("velk-shell");
    std::ofstream(dir_ / "zones.json") << R"({"frame": "survey", "zones": [
        {"name": "bay \"1\", north", "polygon": [[4000, -30000], [7000, -30000], [7000, 30000], [4000, 30000]]},
        {"name": "middle", "polygon": [[9000, -30000], [12000, -30000], [12000, 30000], [9000, 30000]]}]})";
    // The zones file is complete by now, since the temporary stream closed it at the end of its
    // statement. A failed step leaves walk_ empty, so each test asserts it before use.
    walk_ = test::simulateIntoSession(
        dir_, {"--anchors", "4", "--tags", "2", "--cycles", "750", "--seed", "11"},
        {"--zones", (dir_ / "zones.json").string()});
  }
  fs::path dir_;
  std::optional<test::SimulatedSession> walk_;
};

TEST_F(ZoneEventForms, TheEventsCsvIsInTheTablesDialectAndJsonHoldsTheSame) {
  ASSERT_TRUE(walk_);
  const std::string session = walk_->session.string();
  const fs::path file = dir_ / "events.csv";
  const test::CliOutcome written =
      test::runCliIn(dir_, {"events", session, "--csv", file.string()}, "file");
  ASSERT_EQ(written.status, 0) << written.err;
  // Traced for the first zone: bay "1", north has its quotes doubled and is then wrapped, giving
  // "bay ""1"", north" as one field.
  const std::string text = test::fileText(file);
  // Quoted only where it must be, quotes doubled; CR LF between lines, none after the last.
  EXPECT_THAT(text, HasSubstr(",\"bay \"\"1\"\", north\",enter,"));
  EXPECT_THAT(text, HasSubstr(",middle,enter,"));
  EXPECT_THAT(text, Not(HasSubstr("\"middle\"")));
  EXPECT_EQ(text.rfind("tag,zone,event,cycle,period,time_s,wall_time\r\n", 0), 0u);
  EXPECT_NE(text.back(), '\n');

  // With "-" the table goes to standard output, and equality with the file means that no
  // diagnostic line may be mixed in.
  const test::CliOutcome piped = test::runCliIn(dir_, {"events", session, "--csv", "-"}, "piped");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, text);

  const test::CliOutcome json = test::runCliIn(dir_, {"events", session, "--json"}, "json");
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json events = nlohmann::json::parse(json.out);
  const auto lines = test::parseCsv(text);
  // The CSV has one line more than the JSON has events, its header, so event i is compared with
  // line i + 1.
  ASSERT_EQ(events.size() + 1, lines.size());
  // Guards the loop below against passing on a handful of events or none.
  ASSERT_GT(events.size(), 4u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    const auto& f = lines[i + 1];
    EXPECT_EQ(e["tag"], f[0]);
    EXPECT_EQ(e["zone"], f[1]);
    EXPECT_EQ(e["event"], f[2]);
    // Numbers in the JSON, text in the CSV: converting back demands plain decimal digits there,
    // with no padding.
    EXPECT_EQ(std::to_string(e["cycle"].get<int>()), f[3]);
    EXPECT_EQ(std::to_string(e["period"].get<int>()), f[4]);
    EXPECT_NEAR(e["time_s"].get<double>(), std::stod(f[5]), 1e-9);
    EXPECT_TRUE(e["wall_time"].is_null());
  }
  const test::CliOutcome both =
      test::runCliIn(dir_, {"events", session, "--json", "--csv", file.string()}, "both");
  EXPECT_EQ(both.status, 2);
  EXPECT_THAT(both.err, HasSubstr("--csv and --json cannot be used together"));
}

TEST_F(ZoneEventForms, CheckAndInfoSpeakJsonWithTheSameExitStatus) {
  ASSERT_TRUE(walk_);
  const std::string session = walk_->session.string();
  const test::CliOutcome sound = test::runCliIn(dir_, {"check", session, "--json"}, "sound");
  EXPECT_EQ(sound.status, 0);
  const nlohmann::json ok = nlohmann::json::parse(sound.out);
  EXPECT_EQ(ok["ok"], true);
  EXPECT_EQ(ok["session"], session);
  EXPECT_GT(ok["rows"].get<int>(), 1000);
  EXPECT_TRUE(ok["problems"].empty());
  const nlohmann::json info =
      nlohmann::json::parse(test::runCliIn(dir_, {"info", session, "--json"}, "info").out);
  EXPECT_FALSE(info.empty());

  // Cut short: damaged, said in JSON, exit 1.
  const fs::path cut = dir_ / "cut.session";
  // The damage is done to a copy, so the session the fixture made stays whole.
  fs::copy_file(walk_->session, cut);
  fs::resize_file(cut, fs::file_size(cut) / 2);
  const test::CliOutcome damaged = test::runCliIn(dir_, {"check", cut.string(), "--json"}, "cut");
  // Status 1 stands for a damaged session, apart from the 2 given for options that cannot be used
  // together.
  EXPECT_EQ(damaged.status, 1);
  const nlohmann::json bad = nlohmann::json::parse(damaged.out);
  EXPECT_EQ(bad["ok"], false);
  // The row count is null and not a partial number, so a script cannot mistake what was readable
  // for the whole.
  EXPECT_TRUE(bad["rows"].is_null());
  EXPECT_FALSE(bad["problems"].empty());
}

}  // namespace
}  // namespace velk
