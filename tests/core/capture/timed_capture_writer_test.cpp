/*
 * Checks TimedCaptureWriter by writing to a string stream and reading the bytes back with
 * parseCapture. Between them the tests cover refused input, the splitting of long chunks and the
 * magic that goes out on construction.
 */
#include "core/capture/timed_capture_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "core/capture/capture_reader.h"

namespace velk {
namespace {

using std::chrono::microseconds;

Bytes bytesOf(const std::ostringstream& out) {
  const std::string text = out.str();
  return Bytes(text.begin(), text.end());
}

TEST(TimedCaptureWriter, RejectsWhatAReaderWouldRejectAndKeepsTheFileValid) {
  std::ostringstream out(std::ios::binary);
  TimedCaptureWriter writer(out);
  writer.write(microseconds(100), Bytes{1, 2});
  EXPECT_THROW(writer.write(microseconds(99), Bytes{3}), std::invalid_argument);
  EXPECT_THROW(writer.write(microseconds(200), Bytes{}), std::invalid_argument);
  EXPECT_THROW(writer.write(microseconds(-1), Bytes{3}), std::invalid_argument);
  // Time 100 must still be accepted: the refused empty chunk at 200 may not move the writer's last
  // time forward.
  writer.write(microseconds(100), Bytes{4});
  EXPECT_EQ(writer.recordCount(), 2u);

  // Reading back shows that the refused calls left no partial header behind.
  const Capture capture = parseCapture(bytesOf(out));
  ASSERT_EQ(capture.kind, CaptureKind::Timed);
  EXPECT_EQ(capture.records,
            (std::vector<TimedRecord>{{microseconds(100), {1, 2}}, {microseconds(100), {4}}}));
}

// A reader takes a length beyond the longest record for a damaged header, so a longer chunk goes
// out as several records with its time.
TEST(TimedCaptureWriter, SplitsAChunkLongerThanTheLongestRecord) {
  std::ostringstream out(std::ios::binary);
  TimedCaptureWriter writer(out);
  // Two full records and five bytes over, hence three records.
  Bytes chunk(2 * kMaxTimedRecordLength + 5);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 31);
  writer.write(microseconds(7), chunk);
  EXPECT_EQ(writer.recordCount(), 3u);

  const Capture capture = parseCapture(bytesOf(out));
  ASSERT_EQ(capture.records.size(), 3u);
  Bytes joined;
  for (const TimedRecord& record : capture.records) {
    EXPECT_EQ(record.time, microseconds(7));
    EXPECT_LE(record.bytes.size(), kMaxTimedRecordLength);
    joined.insert(joined.end(), record.bytes.begin(), record.bytes.end());
  }
  // The pieces must join up in order with nothing lost.
  EXPECT_EQ(joined, chunk);
  EXPECT_TRUE(capture.damage.empty());
}

TEST(TimedCaptureWriter, AFreshWriterHasWrittenTheMagic) {
  std::ostringstream out(std::ios::binary);
  // Nothing is written after construction, so a recording without records already is a valid,
  // empty timed capture.
  TimedCaptureWriter writer(out);
  EXPECT_EQ(out.str(), "VELKCAP1");
}

}  // namespace
}  // namespace velk
