/*
 * Loads a whole capture, from memory or from a file, into one Capture by draining a CaptureStream
 * until it has no more to give.
 */
#include "core/capture/capture_reader.h"

#include <sstream>

#include "core/capture/capture_stream.h"

namespace velk {
namespace {

// The whole capture in memory; the stream does every check.
Capture collect(CaptureStream& stream) {
  Capture capture;
  capture.kind = stream.kind();
  Bytes piece(64 * 1024);
  auto readAll = [&](Bytes& into) {
    // read() returns 0 at the end of the raw data and also at the end of each timed record, so one
    // loop serves both.
    while (const std::size_t got = stream.read(piece.data(), piece.size())) {
      into.insert(into.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    }
  };
  if (capture.kind == CaptureKind::Raw) {
    readAll(capture.raw);
    return capture;
  }
  while (const auto header = stream.nextRecord()) {
    TimedRecord record{header->time, {}};
    record.bytes.reserve(header->length);
    readAll(record.bytes);
    capture.records.push_back(std::move(record));
  }
  // Taken after the last record, because the stream adds to its damage list as it advances.
  capture.cut = stream.cut();
  capture.damage = stream.damage();
  return capture;
}

}  // namespace

Capture parseCapture(ByteView data) {
  auto in = std::make_unique<std::istringstream>(
      std::string(reinterpret_cast<const char*>(data.data()), data.size()), std::ios::binary);
  CaptureStream stream(std::move(in), "");
  return collect(stream);
}

Capture readCapture(const std::string& path) {
  CaptureStream stream = CaptureStream::open(path);
  return collect(stream);
}

}  // namespace velk
