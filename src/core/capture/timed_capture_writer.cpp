#include "core/capture/timed_capture_writer.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velk {
namespace {

template <std::size_t N>
void putLe(std::ostream& out, std::uint64_t value) {
  std::array<char, N> bytes{};
  // Lowest byte first, whatever the host's byte order: 0x0102 with N = 4 gives 02 01 00 00.
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  out.write(bytes.data(), static_cast<std::streamsize>(N));
}

}  // namespace

TimedCaptureWriter::TimedCaptureWriter(std::ostream& out) : out_(out) {
  out_.write(kTimedCaptureMagic.data(), static_cast<std::streamsize>(kTimedCaptureMagic.size()));
}

void TimedCaptureWriter::write(Micros time, ByteView bytes) {
  if (bytes.empty()) {
    throw std::invalid_argument("timed capture record " + std::to_string(recordCount_) +
                                " is empty");
  }
  if (time.count() < 0 || time < lastTime_) {
    throw std::invalid_argument("timed capture record " + std::to_string(recordCount_) + " at " +
                                std::to_string(time.count()) + " us goes back in time (previous " +
                                std::to_string(lastTime_.count()) + " us)");
  }
  for (std::size_t at = 0; at < bytes.size(); at += kMaxTimedRecordLength) {
    const std::size_t length = std::min(kMaxTimedRecordLength, bytes.size() - at);
    putLe<8>(out_, static_cast<std::uint64_t>(time.count()));
    putLe<4>(out_, length);
    out_.write(reinterpret_cast<const char*>(bytes.data() + at),
               static_cast<std::streamsize>(length));
    ++recordCount_;
  }
  lastTime_ = time;
}

Bytes encodeTimedCapture(const std::vector<TimedRecord>& records) {
  std::ostringstream out(std::ios::binary);
  TimedCaptureWriter writer(out);
  for (const TimedRecord& record : records) writer.write(record);
  const std::string text = std::move(out).str();
  return Bytes(text.begin(), text.end());
}

}  // namespace velk
