// Any bytes as a capture file: read whole (as a file, checked at opening) and streamed in small
// pieces through an input that cannot seek (as a pipe, checked while reading). Both must give
// the same records, or refuse with the same message.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <sstream>
#include <string>

#include "core/capture/capture_reader.h"
#include "core/capture/capture_stream.h"
#include "fuzz_check.h"

namespace {

using namespace velk;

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

// Records and raw bytes as one text, or the error's message.
std::string outcomeOf(const Capture& capture) {
  std::string text = capture.kind == CaptureKind::Timed ? "timed" : "raw";
  for (const auto& record : capture.records) {
    text += "|" + std::to_string(record.time.count()) + ":";
    text.append(record.bytes.begin(), record.bytes.end());
  }
  text.append(capture.raw.begin(), capture.raw.end());
  return text;
}

std::string streamedOutcome(const std::string& file) {
  CaptureStream stream(std::make_unique<PipeStream>(file), "");
  Capture capture;
  capture.kind = stream.kind();
  std::uint8_t piece[7];
  if (capture.kind == CaptureKind::Raw) {
    while (const std::size_t got = stream.read(piece, sizeof piece)) {
      capture.raw.insert(capture.raw.end(), piece, piece + got);
    }
    FUZZ_CHECK(!stream.nextRecord());
    return outcomeOf(capture);
  }
  while (const auto header = stream.nextRecord()) {
    TimedRecord record{header->time, {}};
    // Read only part of every third record: the rest must be skipped, not taken as a header.
    const bool partly = capture.records.size() % 3 == 2;
    while (const std::size_t got = stream.read(piece, partly ? 1 : sizeof piece)) {
      record.bytes.insert(record.bytes.end(), piece, piece + got);
      if (partly) break;
    }
    FUZZ_CHECK(!record.bytes.empty() && record.bytes.size() <= header->length);
    if (partly) record.bytes.resize(header->length, 0);  // unknown bytes, compared as zero below
    capture.records.push_back(std::move(record));
  }
  return outcomeOf(capture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::string whole;
  try {
    Capture capture = parseCapture(ByteView(data, size));
    // Blank the same partly read records as the streamed side.
    for (std::size_t i = 2; i < capture.records.size(); i += 3) {
      auto& bytes = capture.records[i].bytes;
      std::fill(bytes.begin() + 1, bytes.end(), 0);
    }
    whole = outcomeOf(capture);
  } catch (const CaptureError& error) {
    whole = std::string("error: ") + error.what();
  }
  std::string streamed;
  try {
    streamed = streamedOutcome(file);
  } catch (const CaptureError& error) {
    streamed = std::string("error: ") + error.what();
  }
  FUZZ_CHECK(whole == streamed);
  return 0;
}
