#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "core/capture/capture.h"

namespace velk {

// Where a timed record sits and what it says about itself; its bytes are read separately.
struct TimedRecordHeader {
  Micros time{0};
  std::uint32_t length = 0;  // at least 1
  std::uint64_t offset = 0;  // of the record's header in the file
};

// Reads a capture as a stream: a record's (or a raw capture's) bytes are read in pieces as large
// as the caller asks, so nothing ever holds the whole file or a whole record, whatever their
// sizes. Opening checks every record header of a seekable input (the scan skips the bytes), so a
// malformed capture is refused before anything is replayed; the same checks run again while
// reading, which catches an input that changed after the scan or that cannot be scanned (a pipe).
class CaptureStream {
 public:
  // Opens the file. Throws CaptureError naming the path: missing, unreadable, a directory, or
  // malformed (with the offset of the bad record).
  static CaptureStream open(const std::string& path);
  // Reads `in`; `name` prefixes error messages ("capture '<name>': ...") when not empty.
  CaptureStream(std::unique_ptr<std::istream> in, std::string name);

  CaptureKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  // Bytes of received data the capture holds (raw: the whole file; timed: the records' bytes),
  // or absent when the input could not be scanned.
  std::optional<std::uint64_t> dataSize() const { return dataSize_; }

  // Timed captures: moves to the next record, skipping whatever of the current one was not read.
  // Absent at the end. Throws CaptureError for a malformed record.
  std::optional<TimedRecordHeader> nextRecord();
  // Reads up to `max` bytes of the current record (timed) or of the stream (raw) into `out`.
  // Returns how many were read: 0 only when the record or stream has nothing left.
  std::size_t read(std::uint8_t* out, std::size_t max);

 private:
  void scan();
  [[noreturn]] void fail(const std::string& message) const;
  [[noreturn]] void failCutRecord() const;
  bool readExactly(std::uint8_t* out, std::size_t size);

  std::unique_ptr<std::istream> in_;
  std::string name_;
  CaptureKind kind_ = CaptureKind::Raw;
  std::optional<std::uint64_t> dataSize_;
  std::optional<std::uint64_t> scannedEnd_;  // where the checked records end (seekable inputs)
  std::uint64_t position_ = 0;               // offset of the next byte in the input
  TimedRecordHeader current_;                // the record being read
  std::uint64_t recordLeft_ = 0;             // bytes of the current record not yet read
  Bytes pending_;  // raw: the first bytes, read to look for the magic, not yet handed out
  std::uint64_t previousTime_ = 0;
};

}  // namespace velk
