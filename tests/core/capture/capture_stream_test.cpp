/*
 * Checks CaptureStream, which hands out a capture record by record, on input that can seek and on
 * input that cannot. streamOf builds either kind from the same bytes, and readInPieces drains it
 * through nextRecord and read, so most tests demand equal results from both. What differs is the
 * moment a problem is found: seekable input is checked at opening, a pipe only while it is read.
 * For that reason cut and damage are looked at after the stream has been drained.
 */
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
  // Returning -1 is how a stream buffer reports a failed seek. Both overrides are needed, since
  // std::stringbuf would otherwise allow relative and absolute seeks.
  pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return -1; }
  pos_type seekpos(pos_type, std::ios::openmode) override { return -1; }
};

class PipeStream final : public std::istream {
 public:
  // The base class is constructed before buffer_, so it starts with no buffer, which leaves the
  // stream in a bad state. Calling rdbuf once buffer_ exists attaches it and clears that state;
  // without the call every read would fail.
  explicit PipeStream(const std::string& text) : std::istream(nullptr), buffer_(text) {
    rdbuf(&buffer_);
  }

 private:
  PipeBuffer buffer_;
};

std::string textOf(const Bytes& bytes) {
  // The size is passed explicitly because captures contain zero bytes, which would end a C string
  // early.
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
  // Two nested loops: nextRecord gives an empty result at the end of the capture, and read gives 0
  // at the end of a record. The piece size must not be 0, or the inner loop would stop before
  // reading anything.
  std::vector<TimedRecord> records;
  Bytes part(piece);
  while (const auto header = stream.nextRecord()) {
    TimedRecord record{header->time, {}};
    while (const std::size_t got = stream.read(part.data(), part.size())) {
      // Only the first `got` bytes are new; the rest of the buffer may still hold bytes of an
      // earlier piece.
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
    // For the 1000-byte record, 999 leaves one byte over, 1000 fits exactly and 4096 asks for more
    // than the record holds.
    for (const std::size_t piece : {1u, 2u, 999u, 1000u, 4096u}) {
      CaptureStream stream = streamOf(file, seekable);
      EXPECT_EQ(stream.kind(), CaptureKind::Timed);
      // The size counts payload only: 3 + 1000 + 1 + 2 = 1006, without the magic and the four
      // headers. A pipe cannot know it in advance.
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
    // Three records are not read at all and the long one gives up a single byte, so nextRecord
    // itself has to pass over the remaining 999 to find the next header.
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
      // Asking for a record in a raw capture must not use up bytes, since the loop below still
      // expects all of them.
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

Bytes magic() {
  return Bytes(kTimedCaptureMagic.begin(), kTimedCaptureMagic.end());
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The length is written as given, whether or not it matches the payload.
Bytes recordBytes(std::uint64_t time, std::uint32_t length, const Bytes& payload) {
  Bytes out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(time >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A header that cannot be right is stepped over to the next records whose framing holds, from a
// file and from a pipe alike; not one whole record is refused, by a file at opening.
TEST(CaptureStream, DamagedHeadersAreSteppedOverFromFilesAndPipes) {
  const Bytes good = encodeTimedCapture({{microseconds(10), {1, 2, 3}}});  // next record at 23
  const Bytes after = concat({recordBytes(30, 2, {5, 6}), recordBytes(40, 1, {8})});
  struct Case {
    const char* name;
    Bytes tail;
    std::vector<std::int64_t> times;
    std::vector<CaptureDamage> damage;
  };
  // Each damage entry holds the offset, the bytes skipped and the bytes a record falls short. A
  // bad header with one payload byte skips 12 + 1 = 13. The record that claims three bytes has
  // only one before the next header, so it is kept, with nothing skipped and 3 - 1 = 2 short. Time
  // 1000 is possible after 10 but not before 30, so the records that follow decide against it. The
  // broken last header also runs past the end, yet its time of 9 makes it damage and not a cut.
  const std::vector<Case> cases = {
      {"empty record", concat({recordBytes(20, 0, {}), after}), {10, 30, 40}, {{23, 12, 0}}},
      {"time goes back", concat({recordBytes(9, 1, {7}), after}), {10, 30, 40}, {{23, 13, 0}}},
      {"time beyond the clock",
       concat({recordBytes(1ull << 63, 1, {7}), after}),
       {10, 30, 40},
       {{23, 13, 0}}},
      {"time runs ahead of what follows",
       concat({recordBytes(1000, 1, {7}), after}),
       {10, 30, 40},
       {{23, 13, 0}}},
      {"length beyond any record",
       concat({recordBytes(20, kMaxTimedRecordLength + 1, {7}), after}),
       {10, 30, 40},
       {{23, 13, 0}}},
      {"length past the next record's start",
       concat({recordBytes(20, 3, {7}), after}),
       {10, 20, 30, 40},
       {{23, 0, 2}}},
      {"a broken last header", recordBytes(9, 5, {7}), {10}, {{23, 13, 0}}},
      {"a zero tail", Bytes(40, 0), {10}, {{23, 40, 0}}},
  };
  for (const Case& c : cases) {
    const Bytes file = concat({good, c.tail});
    for (const bool seekable : {true, false}) {
      CaptureStream stream = streamOf(file, seekable);
      std::vector<std::int64_t> times;
      for (const TimedRecord& record : readInPieces(stream, 2))
        times.push_back(record.time.count());
      EXPECT_EQ(times, c.times) << c.name << (seekable ? " file" : " pipe");
      EXPECT_EQ(stream.damage(), c.damage) << c.name << (seekable ? " file" : " pipe");
      EXPECT_EQ(stream.cut(), std::nullopt) << c.name;
    }
  }
  // The empty record's 12 bytes and the 30 zeros make up the 42 bytes in the message.
  const Bytes broken = concat({magic(), recordBytes(20, 0, {}), Bytes(30, 0)});
  try {
    streamOf(broken, true);
    ADD_FAILURE() << "opened a capture without a whole record";
  } catch (const CaptureError& error) {
    EXPECT_THAT(error.what(), HasSubstr("no whole record: damaged from offset 8 on, 42 bytes"));
  }
  // Opening the pipe has to succeed; the refusal comes with the first request for a record.
  CaptureStream pipe = streamOf(broken, false);
  EXPECT_THROW(pipe.nextRecord(), CaptureError);
}

// A capture cut inside a record ends before it, from a file (found at opening) and from a pipe
// (found when the end comes) alike, whatever piece sizes the reader asks for.
TEST(CaptureStream, ACutRecordEndsTheStreamFromFilesAndPipes) {
  const Bytes whole = encodeTimedCapture(kRecords);
  // kRecords' last record starts at 8 + (12 + 3) + (12 + 1000) + (12 + 1) = 1048.
  for (const std::size_t keep : {1049u, 1059u, 1060u, 1061u}) {
    const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
    for (const bool seekable : {true, false}) {
      for (const std::size_t piece : {1u, 7u, 4096u}) {
        CaptureStream stream = streamOf(file, seekable);
        if (seekable) {
          // The cut record's two bytes are not counted: 1006 - 2 = 1004.
          EXPECT_EQ(stream.dataSize(), std::optional<std::uint64_t>(1004)) << keep;
        }
        // readInPieces keeps a record for every header it is given, so nextRecord must hold back
        // the last header even when it is complete, on a pipe too.
        const std::vector<TimedRecord> read = readInPieces(stream, piece);
        EXPECT_EQ(read, std::vector<TimedRecord>(kRecords.begin(), kRecords.end() - 1))
            << keep << (seekable ? " file " : " pipe ") << piece;
        EXPECT_EQ(stream.cut(), std::optional<CaptureCut>(CaptureCut{1048, keep - 1048}));
        EXPECT_EQ(stream.cutLine(), "the capture ends inside a record at offset 1048: the last " +
                                        std::to_string(keep - 1048) + " bytes were left out");
        // Once the cut has been reported, the stream stays at its end.
        EXPECT_FALSE(stream.nextRecord());
      }
    }
  }
  CaptureStream uncut = streamOf(whole, false);
  // A pipe learns whether it was cut only at its end, so it is drained before the checks.
  readInPieces(uncut, 64);
  EXPECT_EQ(uncut.cut(), std::nullopt);
  EXPECT_EQ(uncut.cutLine(), std::nullopt);
}

// A length up to the longest record a writer writes, running past the end, is a recording cut
// inside its last record; a longer one is a damaged header, also at the end.
TEST(CaptureStream, OnlyALengthAWriterCouldWriteIsACut) {
  const Bytes first = encodeTimedCapture({{microseconds(1), {1}}});  // next record at 21
  // Both tails hold 12 + 100 = 112 bytes and differ only by one in the claimed length, which alone
  // decides between cut and damage.
  const Bytes cut = concat({first, recordBytes(2, kMaxTimedRecordLength, Bytes(100, 3))});
  const Bytes damaged = concat({first, recordBytes(2, kMaxTimedRecordLength + 1, Bytes(100, 3))});
  for (const bool seekable : {true, false}) {
    CaptureStream cutStream = streamOf(cut, seekable);
    EXPECT_EQ(readInPieces(cutStream, 4096).size(), 1u);
    EXPECT_EQ(cutStream.cut(), std::optional<CaptureCut>(CaptureCut{21, 112}));
    EXPECT_TRUE(cutStream.damage().empty());

    CaptureStream damagedStream = streamOf(damaged, seekable);
    EXPECT_EQ(readInPieces(damagedStream, 4096).size(), 1u);
    EXPECT_EQ(damagedStream.cut(), std::nullopt);
    EXPECT_EQ(damagedStream.damage(), (std::vector<CaptureDamage>{{21, 112, 0}}));
    EXPECT_EQ(damagedStream.damageLines(),
              (std::vector<std::string>{
                  "the capture is damaged at offset 21: skipped 112 bytes to the end"}));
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
    // The appended record is valid and later in time, so nothing but the size seen at opening can
    // keep it out. The block closes the file, which puts the bytes in place before the stream is
    // read.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const Bytes more = recordBytes(2, 1, {2});
    out.write(reinterpret_cast<const char*>(more.data()),
              static_cast<std::streamsize>(more.size()));
  }
  EXPECT_EQ(readInPieces(stream, 8), (std::vector<TimedRecord>{{microseconds(1), {1}}}));
  // Reached even when the check above fails, because EXPECT_EQ does not end the test.
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace velk
