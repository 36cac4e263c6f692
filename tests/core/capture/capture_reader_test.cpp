/*
 * Checks parseCapture on byte arrays built in memory and readCapture on files in a temporary
 * directory. Valid captures come from encodeTimedCapture; broken ones are assembled with magic,
 * recordBytes and concat, so offsets in the expected results can be worked out by hand. Timed
 * input can end in three ways: all records returned, a cut tail reported in the cut field beside
 * the whole records, or a CaptureError when damage leaves no whole record. Input without the magic
 * comes back as raw bytes.
 */
#include "core/capture/capture_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/capture/timed_capture_writer.h"

namespace velk {
namespace {

using std::chrono::microseconds;
using ::testing::HasSubstr;

Bytes magic() {
  return Bytes(kTimedCaptureMagic.begin(), kTimedCaptureMagic.end());
}

// One record exactly as it sits in a file, so tests can build broken files byte by byte.
Bytes recordBytes(std::uint64_t time, std::uint32_t length, const Bytes& payload) {
  // The length is written as given and not compared with the payload, so a case can claim five
  // bytes and supply four. The header is twelve bytes: eight of time, then four of length, low
  // byte first.
  Bytes out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(time >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Only CaptureError is caught here. A parse that succeeds yields a text that holds none of the
// expected messages, so a missing error fails the match as well.
std::string messageOf(const Bytes& data) {
  try {
    parseCapture(data);
  } catch (const CaptureError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ParseCapture, WriterOutputReadsBackRecordForRecord) {
  const std::vector<TimedRecord> records = {
      {microseconds(0), {1, 2, 3}},
      {microseconds(0), {4}},                           // equal times are allowed
      {microseconds(0x1'0000'0005), Bytes(300, 0xAB)},  // time beyond 32 bits, length beyond 8
      {Micros::max(), {5}},                             // the clock's last microsecond
  };
  const Bytes file = encodeTimedCapture(records);
  const Capture capture = parseCapture(file);
  EXPECT_EQ(capture.kind, CaptureKind::Timed);
  EXPECT_EQ(capture.records, records);
  EXPECT_TRUE(capture.raw.empty());
}

TEST(ParseCapture, RecordsAreLittleEndianAfterTheMagic) {
  // The eight time bytes all differ, so a wrong order shows. After the magic, time fills offsets 8
  // to 15, length 16 to 19, and the payload starts at 20.
  const Bytes file = concat({magic(), recordBytes(0x0102030405060708, 2, {0xAA, 0xBB})});
  EXPECT_EQ(encodeTimedCapture({{microseconds(0x0102030405060708), {0xAA, 0xBB}}}), file);
  EXPECT_EQ(file[8], 0x08);   // low byte of the time first
  EXPECT_EQ(file[16], 0x02);  // low byte of the length first
}

TEST(ParseCapture, MagicAloneIsAnEmptyTimedCapture) {
  const Capture capture = parseCapture(magic());
  EXPECT_EQ(capture.kind, CaptureKind::Timed);
  EXPECT_TRUE(capture.records.empty());
}

TEST(ParseCapture, AnythingWithoutTheMagicIsRawAndKeptWhole) {
  // Empty input counts as raw, and so does a prefix that differs from the magic in its last byte
  // only. Four bytes that match the start of the magic are refused instead, as the "magic cut"
  // case below shows.
  for (const Bytes& data :
       {Bytes{}, Bytes{1, 0, 3, 9, 9, 9}, Bytes{'V', 'E', 'L', 'X'},
        concat({Bytes{'V', 'E', 'L', 'K', 'C', 'A', 'P', '2'}, Bytes(20, 1)})}) {
    const Capture capture = parseCapture(data);
    EXPECT_EQ(capture.kind, CaptureKind::Raw);
    EXPECT_EQ(capture.raw, data);
    EXPECT_TRUE(capture.records.empty());
  }
}

struct BrokenCase {
  const char* name;
  Bytes data;
  const char* message;
};

// Damaged headers are stepped over (the capture stream's tests hold the cases); only a capture
// that holds not one whole record, or whose magic is cut, is refused.
TEST(ParseCapture, BrokenFilesNameTheOffsetOfTheBadRecord) {
  // The skipped count covers everything after the magic: 12 header bytes for the empty record, and
  // 12 + 1 = 13 where one payload byte follows.
  const std::vector<BrokenCase> cases = {
      {"empty record", concat({magic(), recordBytes(20, 0, {})}),
       "no whole record: damaged from offset 8 on, 12 bytes skipped"},
      {"time beyond the clock", concat({magic(), recordBytes(1ull << 63, 1, {7})}),
       "no whole record: damaged from offset 8 on, 13 bytes skipped"},
      {"length beyond any record", concat({magic(), recordBytes(0, 0xFFFFFFFF, {1})}),
       "no whole record: damaged from offset 8 on, 13 bytes skipped"},
      {"magic cut", Bytes{'V', 'E', 'L', 'K'}, "truncated capture header"},
  };
  for (const BrokenCase& c : cases) {
    EXPECT_THAT(messageOf(c.data), HasSubstr(c.message)) << c.name;
  }
}

struct CutCase {
  const char* name;
  Bytes data;
  std::size_t wholeRecords;
  CaptureCut cut;
};

// A recording cut short (a full disk, a killed recorder) keeps every whole record; the cut one is
// left out and said where it starts and how many bytes it held.
TEST(ParseCapture, ACutRecordEndsTheCaptureAfterTheWholeOnes) {
  const Bytes good = recordBytes(10, 3, {1, 2, 3});  // 15 bytes, so the second record is at 23
  // Each expected cut is the record's start and the bytes present from there: a whole header with
  // four of five payload bytes gives 12 + 4 = 16. A cut first record still parses, with no
  // records, whereas a damaged one throws.
  const std::vector<CutCase> cases = {
      {"header cut after one byte", concat({magic(), good, Bytes(1, 0)}), 1, {23, 1}},
      {"header cut", concat({magic(), good, Bytes(11, 0)}), 1, {23, 11}},
      {"header whole, no payload", concat({magic(), good, recordBytes(20, 5, {})}), 1, {23, 12}},
      {"payload cut", concat({magic(), good, recordBytes(20, 5, {1, 2, 3, 4})}), 1, {23, 16}},
      {"first record cut", concat({magic(), recordBytes(0, 2, {1})}), 0, {8, 13}},
      {"longest length past the end",
       concat({magic(), recordBytes(0, kMaxTimedRecordLength, {1})}),
       0,
       {8, 13}},
  };
  for (const CutCase& c : cases) {
    const Capture capture = parseCapture(c.data);
    EXPECT_EQ(capture.kind, CaptureKind::Timed) << c.name;
    // Must stop the test on a mismatch, because records[0] is read next.
    ASSERT_EQ(capture.records.size(), c.wholeRecords) << c.name;
    if (c.wholeRecords == 1) {
      EXPECT_EQ(capture.records[0], (TimedRecord{microseconds(10), {1, 2, 3}})) << c.name;
    }
    EXPECT_EQ(capture.cut, std::optional<CaptureCut>(c.cut)) << c.name;
  }
  // A file that ends exactly on a record boundary has no cut.
  EXPECT_EQ(parseCapture(concat({magic(), good})).cut, std::nullopt);
}

class CaptureFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture in one run do not share a
    // directory.
    dir_ =
        std::filesystem::temp_directory_path() /
        ("velk_capture_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The stream closes when this returns, so the bytes are in the file before the caller opens the
  // returned path.
  std::string write(const std::string& name, const Bytes& data) {
    const auto path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return path.string();
  }

  std::filesystem::path dir_;
};

TEST_F(CaptureFile, ReadsTimedAndRawFiles) {
  const std::vector<TimedRecord> records = {{microseconds(5), {3, 0, 1, 9}}};
  EXPECT_EQ(readCapture(write("t.cap", encodeTimedCapture(records))).records, records);
  const Capture raw = readCapture(write("r.bin", {3, 0, 1, 9}));
  EXPECT_EQ(raw.kind, CaptureKind::Raw);
  EXPECT_EQ(raw.raw, (Bytes{3, 0, 1, 9}));
}

TEST_F(CaptureFile, ErrorsNameThePath) {
  const std::string missing = (dir_ / "nope.cap").string();
  const std::string broken = write("broken.cap", concat({magic(), recordBytes(1, 0, {})}));
  for (const std::string& path : {missing, dir_.string(), broken}) {
    try {
      readCapture(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const CaptureError& e) {
      EXPECT_THAT(e.what(), HasSubstr("'" + path + "'"));
    }
  }
  // No failure is raised here if nothing is thrown, because the loop above already demands an
  // error for this path.
  try {
    readCapture(broken);
  } catch (const CaptureError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no whole record: damaged from offset 8 on"));
  }
}

}  // namespace
}  // namespace velk
