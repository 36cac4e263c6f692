#include "core/capture/capture_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/capture/capture_reader.h"
#include "core/capture/timed_capture_writer.h"

namespace velk {
namespace {

using std::chrono::microseconds;
using ::testing::HasSubstr;

// An input that cannot seek, as a pipe: the stream can only check records as it reads them.
class PipeBuffer final : public std::stringbuf {
 public:
  explicit PipeBuffer(const std::string& text) : std::stringbuf(text, std::ios::in) {}

 protected:
  pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return -1; }
  pos_type seekpos(pos_type, std::ios::openmode) override { return -1; }
};

class PipeStream final : public std::istream {
 public:
  explicit PipeStream(const std::string& text) : std::istream(nullptr), buffer_(text) {
    rdbuf(&buffer_);
  }

 private:
  PipeBuffer buffer_;
};

std::string textOf(const Bytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

CaptureStream streamOf(const Bytes& file, bool seekable) {
  if (seekable) {
    return CaptureStream(std::make_unique<std::istringstream>(textOf(file), std::ios::binary), "");
  }
  return CaptureStream(std::make_unique<PipeStream>(textOf(file)), "");
}

// Every record read back in pieces of `piece` bytes.
std::vector<TimedRecord> readInPieces(CaptureStream& stream, std::size_t piece) {
  std::vector<TimedRecord> records;
  Bytes part(piece);
  while (const auto header = stream.nextRecord()) {
    TimedRecord record{header->time, {}};
    while (const std::size_t got = stream.read(part.data(), part.size())) {
      record.bytes.insert(record.bytes.end(), part.begin(),
                          part.begin() + static_cast<std::ptrdiff_t>(got));
    }
    EXPECT_EQ(record.bytes.size(), header->length);
    records.push_back(std::move(record));
  }
  return records;
}

const std::vector<TimedRecord> kRecords = {
    {microseconds(0), {1, 2, 3}},
    {microseconds(7), Bytes(1000, 0x5A)},
    {microseconds(7), {4}},
    {Micros::max(), {9, 9}},
};

TEST(CaptureStream, RecordsReadInAnyPieceSizeFromFilesAndPipes) {
  const Bytes file = encodeTimedCapture(kRecords);
  for (const bool seekable : {true, false}) {
    for (const std::size_t piece : {1u, 2u, 999u, 1000u, 4096u}) {
      CaptureStream stream = streamOf(file, seekable);
      EXPECT_EQ(stream.kind(), CaptureKind::Timed);
      EXPECT_EQ(stream.dataSize(), seekable ? std::optional<std::uint64_t>(1006) : std::nullopt);
      EXPECT_EQ(readInPieces(stream, piece), kRecords) << piece << (seekable ? " file" : " pipe");
    }
  }
}

TEST(CaptureStream, WhatIsLeftOfARecordIsSkipped) {
  for (const bool seekable : {true, false}) {
    CaptureStream stream = streamOf(encodeTimedCapture(kRecords), seekable);
    std::vector<std::int64_t> times;
    std::uint8_t first = 0;
    while (const auto header = stream.nextRecord()) {
      times.push_back(header->time.count());
      if (header->length == 1000) {
        ASSERT_EQ(stream.read(&first, 1), 1u);
      }
    }
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 7, 7, Micros::max().count()}));
    EXPECT_EQ(first, 0x5A);
  }
}

TEST(CaptureStream, RawBytesComeOutWholeIncludingTheOnesLookedAtForTheMagic) {
  Bytes raw;
  for (int i = 0; i < 3000; ++i) raw.push_back(static_cast<std::uint8_t>(i * 7));
  raw[0] = 1;
  for (const Bytes& data : {raw, Bytes{1, 2}, Bytes{'V', 'E', 'L', 'X', 0}, Bytes{}}) {
    for (const bool seekable : {true, false}) {
      CaptureStream stream = streamOf(data, seekable);
      EXPECT_EQ(stream.kind(), CaptureKind::Raw);
      EXPECT_FALSE(stream.nextRecord());
      Bytes out;
      Bytes part(5);
      while (const std::size_t got = stream.read(part.data(), part.size())) {
        out.insert(out.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(got));
      }
      EXPECT_EQ(out, data);
    }
  }
}

Bytes recordBytes(std::uint64_t time, std::uint32_t length, const Bytes& payload) {
  Bytes out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(time >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A file refuses a broken record when it is opened, before anything is read; a pipe gives the
// same records up to the broken one and then the same message.
TEST(CaptureStream, BrokenRecordsAreRefusedAtOpeningOrWhenAPipeReachesThem) {
  Bytes good = encodeTimedCapture({{microseconds(10), {1, 2, 3}}});
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {recordBytes(20, 5, {1, 2, 3, 4}), "truncated record at offset 23: 4 of 5 bytes"},
      {Bytes(11, 0), "truncated record at offset 23: header of 11 of 12 bytes"},
      {recordBytes(20, 0, {}), "empty record at offset 23"},
      {recordBytes(9, 1, {7}), "record at offset 23 goes back in time: 9 us after 10 us"},
      {recordBytes(1ull << 63, 1, {7}), "record at offset 23 has an impossible time"},
  };
  for (const auto& [tail, message] : cases) {
    Bytes file = good;
    file.insert(file.end(), tail.begin(), tail.end());
    try {
      streamOf(file, true);
      ADD_FAILURE() << "opened: " << message;
    } catch (const CaptureError& error) {
      EXPECT_THAT(error.what(), HasSubstr(message));
    }
    CaptureStream pipe = streamOf(file, false);
    ASSERT_TRUE(pipe.nextRecord());
    try {
      readInPieces(pipe, 2);
      ADD_FAILURE() << "read through: " << message;
    } catch (const CaptureError& error) {
      EXPECT_THAT(error.what(), HasSubstr(message));
    }
  }
}

// Bytes appended to the file after it was opened (a recording still running) are not part of
// the capture that was checked.
TEST(CaptureStream, ReadsOnlyWhatTheFileHeldWhenOpened) {
  const auto path =
      std::filesystem::temp_directory_path() /
      ("velk_stream_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  {
    std::ofstream out(path, std::ios::binary);
    TimedCaptureWriter writer(out);
    writer.write(microseconds(1), Bytes{1});
  }
  CaptureStream stream = CaptureStream::open(path.string());
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const Bytes more = recordBytes(2, 1, {2});
    out.write(reinterpret_cast<const char*>(more.data()),
              static_cast<std::streamsize>(more.size()));
  }
  EXPECT_EQ(readInPieces(stream, 8), (std::vector<TimedRecord>{{microseconds(1), {1}}}));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace velk
