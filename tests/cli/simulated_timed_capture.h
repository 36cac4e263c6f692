#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_process.h"

namespace velk::test {

// A 30-s timed capture of 4 anchors and 2 tags in a fresh directory, and replays of it (or of a
// copy changed by the test) through the real velk-cli. 30 s: the survey (15 s in) locates the
// anchors, so the rows have positions.
class SimulatedTimedCapture : public ::testing::Test {
 protected:
  void simulate(const std::string& directoryPrefix) {
    dir = freshTestDirectory(directoryPrefix);
    capture = dir / "hall.cap";
    ASSERT_EQ(runCli({{"simulate", "--out", capture.string(), "--truth", (dir / "t.json").string(),
                       "--anchors", "4", "--tags", "2", "--cycles", "375", "--seed", "5"},
                      dir / "simulate.out",
                      dir / "simulate.err"}),
              0)
        << fileText(dir / "simulate.err");
    whole = fileText(capture);
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(dir);
  }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Replays `input`; the exit status, with the CSV as `name`.csv and the standard output and
  // error kept as `name`.out and `name`.err. Every replay writes the same OUT, so that the lines
  // naming it compare.
  int replay(const std::filesystem::path& input, const std::string& name) {
    const std::filesystem::path out = dir / "table.csv";
    std::filesystem::remove(out);
    const int status = runCli({{"replay", input.string(), "--csv", out.string()},
                               dir / (name + ".out"),
                               dir / (name + ".err")});
    std::filesystem::remove(dir / (name + ".csv"));
    if (std::filesystem::exists(out)) std::filesystem::rename(out, dir / (name + ".csv"));
    return status;
  }

  std::filesystem::path dir;
  std::filesystem::path capture;
  std::string whole;
};

}  // namespace velk::test
