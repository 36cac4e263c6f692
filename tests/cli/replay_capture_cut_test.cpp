// A recording cut short (a full disk, a killed recorder) ends inside a record: the real velk-cli
// replays its whole records, says where the capture ends, and exits 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "cli/simulated_timed_capture.h"
#include "cli/timed_record_places.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::fileText;
using test::RecordPlace;
using test::recordPlaces;
using test::runCli;

class ReplayCaptureCut : public test::SimulatedTimedCapture {
 protected:
  void SetUp() override { simulate("velk-capture-cut"); }
};

// Cut inside a record's header and inside its bytes, near the start, in the middle (after the
// survey) and in the last record: the CSV is the one of the capture that ends with the last whole
// record, the line on standard error names the cut record's offset and the bytes left out.
TEST_F(ReplayCaptureCut, WholeRecordsReplayAndTheCutIsSaid) {
  const std::vector<RecordPlace> places = recordPlaces(whole);
  ASSERT_GT(places.size(), 100u);
  ASSERT_EQ(places.back().offset + 12 + places.back().length, whole.size());
  for (const std::size_t index : {std::size_t{3}, places.size() * 3 / 4, places.size() - 1}) {
    const RecordPlace place = places[index];
    ASSERT_GE(place.length, 4u);
    const std::string complete = whole.substr(0, place.offset);
    ASSERT_EQ(replay(write("complete.cap", complete), "complete"), 0)
        << fileText(dir / "complete.err");
    const std::string expected = fileText(dir / "complete.csv");
    if (index > 3) {
      ASSERT_NE(expected.find('\n'), std::string::npos);
    }
    for (const std::uint64_t keep :
         {std::uint64_t{1}, std::uint64_t{11}, std::uint64_t{12},
          std::uint64_t{12} + place.length / 2, std::uint64_t{11} + place.length}) {
      const std::string label = "record " + std::to_string(index) + ", " + std::to_string(keep) +
                                " of its " + std::to_string(12 + place.length) + " bytes";
      const fs::path cut = write("cut.cap", whole.substr(0, place.offset + keep));
      EXPECT_EQ(replay(cut, "cut"), 0) << label << ": " << fileText(dir / "cut.err");
      EXPECT_EQ(fileText(dir / "cut.csv"), expected) << label;
      EXPECT_EQ(fileText(dir / "cut.out"), fileText(dir / "complete.out")) << label;
      EXPECT_NE(fileText(dir / "cut.err")
                    .find("velk-cli replay: capture '" + cut.string() +
                          "' ends inside a record at offset " + std::to_string(place.offset) +
                          ": the last " + std::to_string(keep) + " bytes were left out\n"),
                std::string::npos)
          << label << ": " << fileText(dir / "cut.err");
    }
  }
  // The whole capture says nothing of a cut.
  ASSERT_EQ(replay(capture, "whole"), 0);
  EXPECT_EQ(fileText(dir / "whole.err").find("ends inside a record"), std::string::npos);
}

// From a pipe the cut shows only when the input ends: the same CSV and the same line.
TEST_F(ReplayCaptureCut, ACutCaptureFromAPipeReplaysLikeTheFile) {
  const std::vector<RecordPlace> places = recordPlaces(whole);
  const RecordPlace place = places[places.size() * 3 / 4];
  const std::string cutBytes = whole.substr(0, place.offset + 12 + place.length / 2);
  ASSERT_EQ(replay(write("cut.cap", cutBytes), "file"), 0);

  const fs::path fifo = dir / "cut.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << cutBytes; });
  const int status = replay(fifo, "pipe");
  writer.join();
  EXPECT_EQ(status, 0) << fileText(dir / "pipe.err");
  EXPECT_EQ(fileText(dir / "pipe.csv"), fileText(dir / "file.csv"));
  EXPECT_NE(
      fileText(dir / "pipe.err")
          .find("ends inside a record at offset " + std::to_string(place.offset) + ": the last " +
                std::to_string(12 + place.length / 2) + " bytes were left out"),
      std::string::npos)
      << fileText(dir / "pipe.err");
}

// A cut record whose header is itself wrong is a damaged spot (replay_damaged_capture_test holds
// those); a capture with not one whole record and a capture whose magic is cut are refused.
TEST_F(ReplayCaptureCut, ACaptureWithoutAWholeRecordIsRefused) {
  const std::string noRecord = "VELKCAP1" + std::string(40, '\0');
  EXPECT_EQ(replay(write("empty.cap", noRecord), "empty"), 1);
  EXPECT_NE(fileText(dir / "empty.err").find("no whole record: damaged from offset 8 on"),
            std::string::npos)
      << fileText(dir / "empty.err");
  EXPECT_FALSE(fs::exists(dir / "empty.csv"));

  EXPECT_EQ(replay(write("magic.cap", "VELKC"), "magic"), 1);
  EXPECT_NE(fileText(dir / "magic.err").find("truncated capture header"), std::string::npos);
}

}  // namespace
}  // namespace velk
