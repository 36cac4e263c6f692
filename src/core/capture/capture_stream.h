#pragma once

#include <cstddef>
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
//
// A timed capture that ends inside a record (a recording cut short) is not malformed: its whole
// records are read and the stream ends before the cut one, which cut() then describes. A record
// whose header shows a fault of its own (empty, back in time, impossible time) is refused even
// when it is the cut one. From a pipe, a record's first kReadAhead bytes are read before any of
// it is handed out, so a cut within them ends the stream exactly as the file's scan does; only a
// record longer than that, cut after its first kReadAhead bytes, is refused from a pipe (part of
// it is out by then).
class CaptureStream {
 public:
  static constexpr std::size_t kReadAhead = 1 << 20;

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
  // Absent at the end, also at a cut record. Throws CaptureError for a malformed record.
  std::optional<TimedRecordHeader> nextRecord();
  // Where the capture ends inside a record: known at opening for a seekable input, once
  // nextRecord() reached the end for a pipe.
  const std::optional<CaptureCut>& cut() const { return cut_; }
  // The line that says so ("capture '<name>' ends inside a record at offset N: the last M bytes
  // were left out"), absent when the capture is not cut.
  std::optional<std::string> cutLine() const;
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
  std::optional<CaptureCut> cut_;
  bool ended_ = false;       // a pipe's cut was reached: nothing follows
  Bytes ahead_;              // pipes: the current record's first bytes, read ahead
  std::size_t aheadAt_ = 0;  // how many of them were handed out
};

}  // namespace velk
