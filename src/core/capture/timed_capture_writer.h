#pragma once

#include <ostream>

#include "core/capture/capture.h"

namespace velk {

// Writes a timed capture: the magic at construction, then one record per write, or several with
// the write's time for bytes longer than kMaxTimedRecordLength (a reader takes a longer length for
// a damaged header). Refuses what a reader would not take (an empty record, a time before the
// previous one) with std::invalid_argument before anything of it is written, so the output always
// stays a valid capture.
class TimedCaptureWriter {
 public:
  explicit TimedCaptureWriter(std::ostream& out);

  void write(Micros time, ByteView bytes);
  void write(const TimedRecord& record) { write(record.time, record.bytes); }

  // Records written, which is more than the writes when a write was split.
  std::size_t recordCount() const { return recordCount_; }

 private:
  std::ostream& out_;
  Micros lastTime_{0};
  std::size_t recordCount_ = 0;
};

// The whole timed capture of the records, in memory.
Bytes encodeTimedCapture(const std::vector<TimedRecord>& records);

}  // namespace velk
