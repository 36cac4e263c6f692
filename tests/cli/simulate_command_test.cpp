/*
 * Runs the simulate command inside the test process and checks its exit code, its messages and the
 * files it leaves. Each test passes an argument list to a helper that redirects the standard
 * streams for the length of the call, then reads the results back: through readCapture where kind,
 * records or times matter, as plain bytes where two runs must match. Comparisons between runs rest
 * on both using the same seed, given or default. The codes expected are 0 for success, 1 for an
 * output that cannot be written and 2 for wrong usage.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>

#include "cli/commands.h"
#include "core/capture/capture_reader.h"

namespace velk::cli {
namespace {

using ::testing::HasSubstr;

struct CommandRun {
  int code = 0;
  std::string out;
  std::string err;
};

// Runs the command in-process with standard output and error captured.
CommandRun simulate(const std::vector<std::string>& args) {
  // These buffers must outlive the redirection: the old ones are put back before the function
  // returns, or std::cout and std::cerr would go on writing into destroyed streams. The swap holds
  // for the whole process, so two calls must not overlap.
  std::ostringstream out;
  std::ostringstream err;
  auto* oldOut = std::cout.rdbuf(out.rdbuf());
  auto* oldErr = std::cerr.rdbuf(err.rdbuf());
  CommandRun run;
  // The arguments start after the command's name; there is no "simulate" in front as on the
  // command line.
  run.code = runSimulateCommand(args);
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::string slurp(const std::filesystem::path& path) {
  // Binary mode, so that comparisons see the exact bytes. A file that cannot be opened reads as an
  // empty string.
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SimulateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the running test, so tests of this fixture do not touch each
    // other's files. It is removed first in case an earlier run was cut off before TearDown.
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("velk_simulate_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(SimulateCommand, WritesATimedCaptureAndItsTruthAndRepeatsThemExactly) {
  // The two paths stand at positions 1 and 3, which the second run below replaces; keep them
  // there. "--anchors=4" covers the form with an equals sign beside the spaced one.
  const std::vector<std::string> args = {"--out",        path("a.cap"), "--truth",
                                         path("a.json"), "--cycles",    "20",
                                         "--seed",       "9",           "--anchors=4"};
  const CommandRun run = simulate(args);
  ASSERT_EQ(run.code, 0) << run.err;
  // No --tags was given, so the 3 is the default.
  EXPECT_THAT(run.out, HasSubstr("simulated 20 cycles of 4 anchors and 3 tags"));

  const Capture capture = readCapture(path("a.cap"));
  ASSERT_EQ(capture.kind, CaptureKind::Timed);
  ASSERT_FALSE(capture.records.empty());
  for (const TimedRecord& record : capture.records) EXPECT_LE(record.bytes.size(), 64u);
  // Cycles count from 0, so the last of 20 starts at 19 * 80000 = 1520000 microseconds; with the
  // further 15000 the last record is due at 1535000.
  EXPECT_EQ(capture.records.back().time, std::chrono::microseconds(19 * 80000 + 3 * 5000));
  const std::string truth = slurp(path("a.json"));
  EXPECT_THAT(truth, HasSubstr("\"seed\": 9,"));
  // The index starts at 0 and the cycle id at 1, so index 19 carries id 20.
  EXPECT_THAT(truth, HasSubstr("{\"index\": 19, \"cycleId\": 20,"));

  std::vector<std::string> again = args;
  again[1] = path("b.cap");
  again[3] = path("b.json");
  ASSERT_EQ(simulate(again).code, 0);
  EXPECT_EQ(slurp(path("a.cap")), slurp(path("b.cap")));
  EXPECT_EQ(slurp(path("a.json")), slurp(path("b.json")));
}

// The frames change form, the scene does not: the same truth, other bytes, the same last
// delivery time.
TEST_F(SimulateCommand, FrameVariationsChangeTheBytesAndNotTheTruth) {
  // Both runs share the seed and a drop rate of one half, so the option under test is the one
  // difference besides the paths. Turning it on must not shift the random draws that the scene is
  // made from.
  const std::vector<std::string> args = {"--cycles", "30", "--seed", "9", "--drop-rate", "0.5"};
  std::vector<std::string> plain = {"--out", path("p.cap"), "--truth", path("p.json")};
  std::vector<std::string> varied = {"--out", path("v.cap"), "--truth", path("v.json"),
                                     "--frame-variations"};
  plain.insert(plain.end(), args.begin(), args.end());
  varied.insert(varied.end(), args.begin(), args.end());
  ASSERT_EQ(simulate(plain).code, 0);
  ASSERT_EQ(simulate(varied).code, 0);
  EXPECT_EQ(slurp(path("p.json")), slurp(path("v.json")));
  EXPECT_NE(slurp(path("p.cap")), slurp(path("v.cap")));
  EXPECT_EQ(readCapture(path("v.cap")).records.back().time,
            readCapture(path("p.cap")).records.back().time);
}

TEST_F(SimulateCommand, RawCaptureHoldsTheSameBytesWithoutTimes) {
  ASSERT_EQ(simulate({"--out", path("t.cap"), "--truth", path("t.json"), "--cycles", "5"}).code, 0);
  ASSERT_EQ(
      simulate({"--out", path("r.bin"), "--truth", path("r.json"), "--cycles", "5", "--raw"}).code,
      0);
  // The timed records joined in order must equal the raw file, so --raw may neither lose, add nor
  // reorder a byte.
  Bytes joined;
  for (const TimedRecord& record : readCapture(path("t.cap")).records) {
    joined.insert(joined.end(), record.bytes.begin(), record.bytes.end());
  }
  const Capture raw = readCapture(path("r.bin"));
  EXPECT_EQ(raw.kind, CaptureKind::Raw);
  EXPECT_EQ(raw.raw, joined);
  EXPECT_EQ(slurp(path("t.json")), slurp(path("r.json")));
}

TEST_F(SimulateCommand, HelpExplainsTheOptionsAndWhatRawDoesToTime) {
  // Help is given without the otherwise required --out and --truth, and on standard output with
  // code 0.
  const CommandRun run = simulate({"--help"});
  EXPECT_EQ(run.code, 0);
  for (const char* text :
       {"--out CAPTURE", "--truth TRUTH.json", "--anchors N", "--tags M", "--cycles C",
        "--cycle-ms T", "--seed S", "--noise-mm SIGMA", "--raw", "baud", "stretches",
        "--frame-variations", "bits 6 and 7", "(default off)"}) {
    EXPECT_THAT(run.out, HasSubstr(text));
  }
}

TEST_F(SimulateCommand, BadOptionsExitWithTwoAndSayWhatIsWrong) {
  const std::string out = path("x.cap");
  const std::string truth = path("x.json");
  // Each case has one thing wrong, so the message can be tied to it. "20mm" shows that a number
  // must be used up to its end, and "nan" that the range check cannot rest on comparisons with the
  // bounds failing, since NaN compares false with both.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--truth", truth}, "--out CAPTURE is required"},
      {{"--out", out}, "--truth TRUTH.json is required"},
      {{"--out", out, "--truth", out}, "must be different files"},
      {{"--out", out, "--truth", truth, "--frobnicate"}, "unknown option --frobnicate"},
      {{"--out", out, "--truth", truth, "stray"}, "unexpected argument 'stray'"},
      {{"--out", out, "--truth", truth, "--tags"}, "--tags needs a whole number"},
      {{"--out", out, "--truth", truth, "--tags", "three"}, "not 'three'"},
      {{"--out", out, "--truth", truth, "--seed", "-1"}, "--seed needs"},
      {{"--out", out, "--truth", truth, "--noise-mm", "20mm"}, "--noise-mm needs"},
      {{"--out", out, "--truth", truth, "--anchors", "17"}, "anchor count must be between 2"},
      {{"--out", out, "--truth", truth, "--drop-rate", "1.5"}, "drop rate must be between 0"},
      {{"--out", out, "--truth", truth, "--nlos-rate", "nan"}, "NLOS rate"},
      {{"--out", out, "--truth", truth, "--cycles", "-3"}, "--cycles needs"},
      {{"--out", out, "--truth", truth, "--cycle-ms", "0"}, "cycle length"},
  };
  for (const auto& [args, message] : cases) {
    const CommandRun run = simulate(args);
    EXPECT_EQ(run.code, 2) << message;
    EXPECT_THAT(run.err, HasSubstr(message));
  }
  // All the cases share these two paths, so one look after the loop shows that none of them
  // created a file.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(truth));
}

TEST_F(SimulateCommand, UnwritableOutputsExitWithOne) {
  // The parent directories do not exist, so opening a file below them fails.
  const std::string missingDir = path("no/such/dir/x");
  // A directory is no output at all: a usage error, before anything is written.
  for (const auto& [capture, truth, code, says] :
       {std::tuple{missingDir + ".cap", path("ok.json"), 1, "cannot write"},
        std::tuple{path("ok.cap"), missingDir + ".json", 1, "cannot write"},
        std::tuple{dir_.string(), path("ok.json"), 2, "is a directory, not a file"}}) {
    // In the second case the capture could be written and the truth could not: the command must
    // still leave no capture behind.
    const CommandRun run = simulate({"--out", capture, "--truth", truth, "--cycles", "2"});
    EXPECT_EQ(run.code, code) << capture << " " << truth;
    EXPECT_THAT(run.err, HasSubstr(says));
    // Neither file is left behind half-written.
    EXPECT_FALSE(std::filesystem::exists(path("ok.cap")));
    EXPECT_FALSE(std::filesystem::exists(path("ok.json")));
  }
}

}  // namespace
}  // namespace velk::cli
