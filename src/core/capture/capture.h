#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/bytes.h"
#include "core/runtime/event_loop.h"

namespace velk {

// A capture is what the receiver sent, saved to a file. Raw captures hold the bytes alone; timed
// captures keep each chunk with the time it arrived, so a replay sees the stream at its real pace.
enum class CaptureKind { Raw, Timed };

// The first 8 bytes of a timed capture. No raw capture can start with 'V': that byte fails the
// receive buffer's head check, so the magic never collides with real data.
inline constexpr std::string_view kTimedCaptureMagic = "VELKCAP1";
// Size of a record header: 8-byte time in microseconds, 4-byte length, both little-endian.
inline constexpr std::size_t kTimedRecordHeaderSize = 12;

struct TimedRecord {
  Micros time{0};  // since the start of the capture
  Bytes bytes;     // never empty
  bool operator==(const TimedRecord&) const = default;
};

// Where a timed capture ends inside a record, as a full disk or a killed recorder leaves it: the
// records before it are whole and replay; the cut record's bytes are left out.
struct CaptureCut {
  std::uint64_t offset = 0;   // of the cut record's header
  std::uint64_t leftOut = 0;  // bytes from there to the end of the capture
  bool operator==(const CaptureCut&) const = default;
};

struct Capture {
  CaptureKind kind = CaptureKind::Raw;
  Bytes raw;                         // Raw: every byte of the file
  std::vector<TimedRecord> records;  // Timed: the whole records in file order
  std::optional<CaptureCut> cut;     // Timed: where the capture ends inside a record, if it does
};

// Any problem with a capture file or its contents; the message is one line meant for the user.
class CaptureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velk
