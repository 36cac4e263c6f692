#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/capture/capture.h"
#include "core/capture/timed_record_framing.h"

namespace velk {

// Reads a capture as a stream: a record's (or a raw capture's) bytes are read in pieces as large
// as the caller asks, so nothing ever holds the whole file, whatever its size. Opening reads every
// record of a seekable input once (TimedRecordFraming finds them), so its size, its cut and a
// capture without a single whole record are known before anything is replayed; reading finds
// the same records again, and an input that cannot be scanned (a pipe) gets the same records,
// cut and damaged spots from the same bytes, with a look-ahead of a few records.
//
// A timed capture that ends inside a record (a recording cut short) is not malformed: its whole
// records are read and the stream ends before the cut one, which cut() then describes. A record
// header that cannot be right (a length of 0 or beyond kMaxTimedRecordLength, a time before the
// previous record's or beyond the clock) is a damaged spot: the stream goes on from the next
// records whose framing holds, and damage() says where and how many bytes were skipped. Only a
// capture with such spots and not one whole record is refused.
class CaptureStream {
 public:
  // Opens the file. Throws CaptureError naming the path: missing, unreadable, a directory, a cut
  // magic, or damaged without one whole record (with the offset of the first damaged spot).
  static CaptureStream open(const std::string& path);
  // Reads `in`; `name` prefixes error messages ("capture '<name>': ...") when not empty.
  CaptureStream(std::unique_ptr<std::istream> in, std::string name);

  CaptureKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  // Bytes of received data the capture holds (raw: the whole file; timed: the records' bytes),
  // or absent when the input could not be scanned.
  std::optional<std::uint64_t> dataSize() const { return dataSize_; }

  // Timed captures: moves to the next record, skipping whatever of the current one was not read.
  // Absent at the end, also at a cut record. Throws CaptureError when reading fails, when a file
  // changed after it was opened, or at the end of a pipe whose damage left not one whole record.
  std::optional<TimedRecordHeader> nextRecord();
  // Where the capture ends inside a record: known at opening for a seekable input, once
  // nextRecord() reached the end for a pipe.
  const std::optional<CaptureCut>& cut() const { return cut_; }
  // The line that says so ("capture '<name>' ends inside a record at offset N: the last M bytes
  // were left out"), absent when the capture is not cut.
  std::optional<std::string> cutLine() const;
  // The damaged spots the records read so far stepped over (the first
  // TimedRecordFraming::kKeptDamage of them); complete once nextRecord() reached the end.
  std::vector<CaptureDamage> damage() const;
  // One line per damaged spot ("capture '<name>' is damaged at offset N: skipped M bytes, ..."),
  // the first kDamageLines of them and then one line for the rest.
  std::vector<std::string> damageLines() const;
  static constexpr std::size_t kDamageLines = 10;
  // Reads up to `max` bytes of the current record (timed) or of the stream (raw) into `out`.
  // Returns how many were read: 0 only when the record or stream has nothing left.
  std::size_t read(std::uint8_t* out, std::size_t max);

 private:
  void scan();
  [[noreturn]] void fail(const std::string& message) const;
  std::string who() const;
  void refuseWithoutRecords(const TimedRecordFraming& framing) const;

  std::unique_ptr<std::istream> in_;
  std::string name_;
  CaptureKind kind_ = CaptureKind::Raw;
  std::optional<std::uint64_t> dataSize_;
  std::optional<std::uint64_t> scannedEnd_;  // where the input ends (seekable inputs)
  std::uint64_t position_ = 0;               // raw: offset of the next byte in the input
  Bytes pending_;  // raw: the first bytes, read to look for the magic, not yet handed out
  std::optional<TimedRecordFraming> framing_;  // timed: finds the records as they are read
  TimedRecordHeader current_;                  // the record being read
  std::uint64_t readOfCurrent_ = 0;            // how many of its bytes were handed out
  std::optional<CaptureCut> cut_;
};

}  // namespace velk
