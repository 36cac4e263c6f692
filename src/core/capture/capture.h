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
// The longest record a writer puts in a timed capture: a longer chunk is written as several
// records with one time. A serial port's read hands over at most the 4096 bytes of a Linux tty's
// input buffer and the simulator's chunks hold at most 64 bytes, so the bound splits nothing in
// practice; a reader takes any longer length for a damaged header.
inline constexpr std::size_t kMaxTimedRecordLength = 4096;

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

// A spot where a timed capture's record framing broke (a byte lost, added or changed in a header
// or in a record before it): the replay went on from the next record whose framing holds.
struct CaptureDamage {
  std::uint64_t offset = 0;   // where the skipped bytes start, or of the record cut short
  std::uint64_t skipped = 0;  // bytes left out from `offset` on
  // A record whose length runs past the next record's start (a byte of it was lost) ends where
  // that record starts; this many of the bytes its length claimed are the next record's.
  std::uint64_t shortBy = 0;
  bool operator==(const CaptureDamage&) const = default;
};

struct Capture {
  CaptureKind kind = CaptureKind::Raw;
  Bytes raw;                          // Raw: every byte of the file
  std::vector<TimedRecord> records;   // Timed: the whole records in file order
  std::optional<CaptureCut> cut;      // Timed: where the capture ends inside a record, if it does
  std::vector<CaptureDamage> damage;  // Timed: where the record framing broke, in file order
};

// Any problem with a capture file or its contents; the message is one line meant for the user.
class CaptureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velk
