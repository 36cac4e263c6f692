// Any bytes as a capture file: read whole (as a file, checked at opening) and streamed in small
// pieces through an input that cannot seek (as a pipe, checked while reading). Both must give
// the same records, the same cut (where the capture ends inside a record) and the same damaged
// spots (where the record framing broke), or refuse with the same message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// Every third record is read only in part by the streamed side, which must skip the rest
// rather than take it for a header; such a record is compared by its length and first byte.
bool readInPart(std::size_t index) {
  return index % 3 == 2;
}

// Records, raw bytes, the cut and the damaged spots as one text.
std::string outcomeOf(const Capture& capture, const std::vector<std::uint32_t>& lengths) {
  std::string text = capture.kind == CaptureKind::Timed ? "timed" : "raw";
  if (capture.cut) {
    text += "|cut at " + std::to_string(capture.cut->offset) + ", " +
            std::to_string(capture.cut->leftOut) + " bytes left out";
  }
  for (const CaptureDamage& spot : capture.damage) {
    text += "|damaged at " + std::to_string(spot.offset) + ", " + std::to_string(spot.skipped) +
            " skipped, " + std::to_string(spot.shortBy) + " short";
  }
  for (std::size_t i = 0; i < capture.records.size(); ++i) {
    const auto& bytes = capture.records[i].bytes;
    text += "|" + std::to_string(capture.records[i].time.count()) + ":" +
            std::to_string(lengths[i]) + ":";
    if (readInPart(i)) {
      text += static_cast<char>(bytes.at(0));
    } else {
      text.append(bytes.begin(), bytes.end());
    }
  }
  text.append(capture.raw.begin(), capture.raw.end());
  return text;
}

std::string streamedOutcome(const std::string& file) {
  CaptureStream stream(std::make_unique<PipeStream>(file), "");
  Capture capture;
  std::vector<std::uint32_t> lengths;
  capture.kind = stream.kind();
  std::uint8_t piece[7];
  if (capture.kind == CaptureKind::Raw) {
    while (const std::size_t got = stream.read(piece, sizeof piece)) {
      capture.raw.insert(capture.raw.end(), piece, piece + got);
    }
    FUZZ_CHECK(!stream.nextRecord() && !stream.cut());
    return outcomeOf(capture, lengths);
  }
  while (const auto header = stream.nextRecord()) {
    TimedRecord record{header->time, {}};
    const bool partly = readInPart(capture.records.size());
    while (const std::size_t got = stream.read(piece, partly ? 1 : sizeof piece)) {
      record.bytes.insert(record.bytes.end(), piece, piece + got);
      if (partly) break;
    }
    FUZZ_CHECK(!record.bytes.empty() && record.bytes.size() <= header->length);
    capture.records.push_back(std::move(record));
    lengths.push_back(header->length);
  }
  capture.cut = stream.cut();
  capture.damage = stream.damage();
  FUZZ_CHECK(!stream.nextRecord());
  return outcomeOf(capture, lengths);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::string whole;
  try {
    const Capture capture = parseCapture(ByteView(data, size));
    std::vector<std::uint32_t> lengths;
    for (const auto& record : capture.records) {
      lengths.push_back(static_cast<std::uint32_t>(record.bytes.size()));
    }
    whole = outcomeOf(capture, lengths);
  } catch (const CaptureError& error) {
    whole = std::string("error: ") + error.what();
  }
  std::string streamed;
  try {
    streamed = streamedOutcome(file);
  } catch (const CaptureError& error) {
    streamed = std::string("error: ") + error.what();
  }
  if (whole != streamed) {
    // The two texts' ends, where they part: records differ or a refusal does.
    std::fprintf(stderr, "whole:    ...%s\nstreamed: ...%s\n",
                 whole.substr(whole.size() > 120 ? whole.size() - 120 : 0).c_str(),
                 streamed.substr(streamed.size() > 120 ? streamed.size() - 120 : 0).c_str());
  }
  FUZZ_CHECK(whole == streamed);
  return 0;
}
