// A timed capture whose record framing broke (a byte lost, added or changed in a header or in a
// record's bytes, a zero-filled tail): the real velk-cli replays on from the next records that
// hold, says on standard error where and how many bytes it skipped, and exits 0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "cli/simulated_timed_capture.h"
#include "cli/timed_record_places.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using test::fileText;
using test::RecordPlace;
using test::recordPlaces;
using test::runCli;

std::size_t lineCount(const std::string& text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

void putLength(std::string& capture, std::uint64_t headerAt, std::uint32_t length) {
  for (unsigned i = 0; i < 4; ++i)
    capture[headerAt + 8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
}

class ReplayDamagedCapture : public test::SimulatedTimedCapture {
 protected:
  void SetUp() override {
    simulate("velk-damaged-capture");
    places = recordPlaces(whole);
    ASSERT_GT(places.size(), 1000u);
  }

  // The capture without the record at `index`: what a replay that skips it must give.
  std::string without(std::size_t index) const {
    const RecordPlace place = places[index];
    return whole.substr(0, place.offset) + whole.substr(place.end());
  }

  std::vector<RecordPlace> places;
};

struct DamageCase {
  const char* name;
  // Damages a copy of the capture at record `at`; returns the intact capture the replay must match
  // and the damage line expected (after "capture '<path>' is damaged at offset ").
  std::function<void(std::string& damaged, std::string& expected, std::string& line)> damage;
};

// Each damage a record in the middle of the capture (after the survey), as a file and as a pipe.
TEST_F(ReplayDamagedCapture, ReplaysOnFromTheNextRecordsThatHold) {
  const std::size_t at = places.size() * 3 / 4;
  const RecordPlace place = places[at];
  const RecordPlace next = places[at + 1];
  ASSERT_GE(place.length, 8u);
  const std::string o = std::to_string(place.offset);
  const std::string lost = without(at);
  const std::vector<DamageCase> cases = {
      {"byte deleted in a header's time",
       [&](std::string& d, std::string& e, std::string& line) {
         d.erase(place.offset + 3, 1);
         e = lost;
         line = o + ": skipped " + std::to_string(next.offset - 1 - place.offset) +
                " bytes, replayed on from offset " + std::to_string(next.offset - 1);
       }},
      {"byte inserted in a header's length",
       [&](std::string& d, std::string& e, std::string& line) {
         d.insert(place.offset + 9, 1, '\x55');
         e = lost;
         line = o + ": skipped " + std::to_string(next.offset + 1 - place.offset) +
                " bytes, replayed on from offset " + std::to_string(next.offset + 1);
       }},
      {"zero length",
       [&](std::string& d, std::string& e, std::string& line) {
         putLength(d, place.offset, 0);
         e = lost;
         line = o + ": skipped " + std::to_string(next.offset - place.offset) +
                " bytes, replayed on from offset " + std::to_string(next.offset);
       }},
      {"length beyond the file",
       [&](std::string& d, std::string& e, std::string& line) {
         d[place.offset + 11] = '\x7F';
         e = lost;
         line = o + ": skipped " + std::to_string(next.offset - place.offset) +
                " bytes, replayed on from offset " + std::to_string(next.offset);
       }},
      {"time going back",
       [&](std::string& d, std::string& e, std::string& line) {
         for (unsigned i = 0; i < 4; ++i) d[place.offset + i] = 0;
         e = lost;
         line = o + ": skipped " + std::to_string(next.offset - place.offset) +
                " bytes, replayed on from offset " + std::to_string(next.offset);
       }},
      {"time running ahead of the records after it",
       [&](std::string& d, std::string& e, std::string& line) {
         d[place.offset + 5] = '\x01';
         e = lost;
         line = o + ": skipped " + std::to_string(next.offset - place.offset) +
                " bytes, replayed on from offset " + std::to_string(next.offset);
       }},
      {"byte deleted in a record's bytes",
       [&](std::string& d, std::string& e, std::string& line) {
         const std::uint64_t byte = place.offset + 12 + place.length / 2;
         d.erase(byte, 1);
         // The record holds one byte fewer, which its length should have said.
         e = d;
         putLength(e, place.offset, place.length - 1);
         line = o +
                ": the record there ends 1 byte before its length says, where the next "
                "record starts; nothing skipped";
       }},
      {"byte changed in a header's length, pointing inside the next record",
       [&](std::string& d, std::string& e, std::string& line) {
         putLength(d, place.offset, place.length + 12 + 3);
         // The next record starts where this one's bytes really end: nothing is lost.
         e = whole;
         line = o +
                ": the record there ends 15 bytes before its length says, where the next "
                "record starts; nothing skipped";
       }},
  };
  for (const DamageCase& c : cases) {
    std::string damaged = whole;
    std::string expected;
    std::string line;
    c.damage(damaged, expected, line);
    ASSERT_EQ(replay(write("expected.cap", expected), "expected"), 0) << c.name;
    const std::string expectedCsv = fileText(dir / "expected.csv");
    ASSERT_GT(lineCount(expectedCsv), 1000u) << c.name;

    const fs::path file = write("damaged.cap", damaged);
    EXPECT_EQ(replay(file, "damaged"), 0) << c.name << ": " << fileText(dir / "damaged.err");
    EXPECT_EQ(fileText(dir / "damaged.csv"), expectedCsv) << c.name;
    EXPECT_EQ(fileText(dir / "damaged.out"), fileText(dir / "expected.out")) << c.name;
    EXPECT_EQ(fileText(dir / "damaged.err"), "velk-cli replay: capture '" + file.string() +
                                                 "' is damaged at offset " + line + "\n")
        << c.name;

    const fs::path fifo = dir / "damaged.fifo";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << damaged; });
    const int status = replay(fifo, "pipe");
    writer.join();
    EXPECT_EQ(status, 0) << c.name << ": " << fileText(dir / "pipe.err");
    EXPECT_EQ(fileText(dir / "pipe.csv"), expectedCsv) << c.name << " from a pipe";
    EXPECT_EQ(fileText(dir / "pipe.err"), "velk-cli replay: capture '" + fifo.string() +
                                              "' is damaged at offset " + line + "\n")
        << c.name << " from a pipe";
  }
}

// A zero-filled tail (a file system that lost its last blocks) ends inside a record: that record
// is replayed with its zeros, and the rest is skipped to the end.
TEST_F(ReplayDamagedCapture, AZeroFilledTailIsSkippedToTheEnd) {
  const RecordPlace place = places[places.size() * 9 / 10];
  const std::uint64_t zeroFrom = place.offset + 12 + place.length / 2;
  std::string damaged = whole;
  std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(zeroFrom), damaged.end(), '\0');
  ASSERT_EQ(replay(write("expected.cap", damaged.substr(0, place.end())), "expected"), 0);

  const fs::path file = write("damaged.cap", damaged);
  EXPECT_EQ(replay(file, "damaged"), 0) << fileText(dir / "damaged.err");
  const std::string csv = fileText(dir / "damaged.csv");
  EXPECT_EQ(csv, fileText(dir / "expected.csv"));
  EXPECT_GT(lineCount(csv), 1000u);
  EXPECT_EQ(fileText(dir / "damaged.err"),
            "velk-cli replay: capture '" + file.string() + "' is damaged at offset " +
                std::to_string(place.end()) + ": skipped " +
                std::to_string(whole.size() - place.end()) + " bytes to the end\n");
}

// Damage and a cut in one capture: both are said, damage first, and the whole records replay.
TEST_F(ReplayDamagedCapture, DamageBeforeACutIsSaidWithTheCut) {
  const std::size_t at = places.size() / 2;
  const RecordPlace last = places[places.size() - 2];
  std::string damaged = whole.substr(0, last.offset + 12 + last.length / 2);
  putLength(damaged, places[at].offset, 0);
  const fs::path file = write("damaged.cap", damaged);
  EXPECT_EQ(replay(file, "damaged"), 0) << fileText(dir / "damaged.err");
  const std::string who = "velk-cli replay: capture '" + file.string() + "' ";
  EXPECT_EQ(fileText(dir / "damaged.err"),
            who + "is damaged at offset " + std::to_string(places[at].offset) + ": skipped " +
                std::to_string(places[at + 1].offset - places[at].offset) +
                " bytes, replayed on from offset " + std::to_string(places[at + 1].offset) + "\n" +
                who + "ends inside a record at offset " + std::to_string(last.offset) +
                ": the last " + std::to_string(12 + last.length / 2) + " bytes were left out\n");
}

}  // namespace
}  // namespace velk
