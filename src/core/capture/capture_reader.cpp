#include "core/capture/capture_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace velk {
namespace {

std::uint64_t readLe(ByteView data, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | data[offset + i];
  return value;
}

bool startsWithMagic(ByteView data) {
  if (data.size() < kTimedCaptureMagic.size()) return false;
  return std::memcmp(data.data(), kTimedCaptureMagic.data(), kTimedCaptureMagic.size()) == 0;
}

// A file shorter than the magic that matches it so far was meant to be timed and got cut.
bool isCutMagic(ByteView data) {
  return !data.empty() && data.size() < kTimedCaptureMagic.size() &&
         std::memcmp(data.data(), kTimedCaptureMagic.data(), data.size()) == 0;
}

std::vector<TimedRecord> parseRecords(ByteView data) {
  std::vector<TimedRecord> records;
  std::size_t offset = kTimedCaptureMagic.size();
  std::uint64_t previousTime = 0;
  while (offset < data.size()) {
    const std::size_t left = data.size() - offset;
    if (left < kTimedRecordHeaderSize) {
      throw CaptureError("truncated record at offset " + std::to_string(offset) + ": header of " +
                         std::to_string(left) + " of " + std::to_string(kTimedRecordHeaderSize) +
                         " bytes");
    }
    const std::uint64_t time = readLe(data, offset, 8);
    const std::uint64_t length = readLe(data, offset + 8, 4);
    if (length == 0) {
      throw CaptureError("empty record at offset " + std::to_string(offset));
    }
    if (length > left - kTimedRecordHeaderSize) {
      throw CaptureError("truncated record at offset " + std::to_string(offset) + ": " +
                         std::to_string(left - kTimedRecordHeaderSize) + " of " +
                         std::to_string(length) + " bytes");
    }
    if (time < previousTime) {
      throw CaptureError("record at offset " + std::to_string(offset) +
                         " goes back in time: " + std::to_string(time) + " us after " +
                         std::to_string(previousTime) + " us");
    }
    // Times beyond what Micros holds would wrap; no capture is centuries long.
    if (time > static_cast<std::uint64_t>(Micros::max().count())) {
      throw CaptureError("record at offset " + std::to_string(offset) + " has an impossible time " +
                         std::to_string(time) + " us");
    }
    const auto begin = data.begin() + static_cast<std::ptrdiff_t>(offset + kTimedRecordHeaderSize);
    records.push_back(TimedRecord{Micros(static_cast<Micros::rep>(time)),
                                  Bytes(begin, begin + static_cast<std::ptrdiff_t>(length))});
    previousTime = time;
    offset += kTimedRecordHeaderSize + length;
  }
  return records;
}

}  // namespace

Capture parseCapture(ByteView data) {
  Capture capture;
  if (startsWithMagic(data)) {
    capture.kind = CaptureKind::Timed;
    capture.records = parseRecords(data);
  } else if (isCutMagic(data)) {
    throw CaptureError("truncated capture header: " + std::to_string(data.size()) + " of " +
                       std::to_string(kTimedCaptureMagic.size()) + " bytes");
  } else {
    capture.kind = CaptureKind::Raw;
    capture.raw.assign(data.begin(), data.end());
  }
  return capture;
}

Capture readCapture(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw CaptureError("cannot read capture '" + path + "': is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw CaptureError("cannot open capture '" + path +
                       "': " + std::generic_category().message(errno));
  }
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw CaptureError("cannot read capture '" + path + "'");
  }
  try {
    return parseCapture(data);
  } catch (const CaptureError& e) {
    throw CaptureError("capture '" + path + "': " + e.what());
  }
}

}  // namespace velk
