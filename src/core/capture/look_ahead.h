#pragma once

#include <cstdint>
#include <istream>
#include <optional>

#include "core/protocol/bytes.h"

namespace velk {

// The bytes of an input from a moving offset on, read only as far ahead as someone asked: a pipe
// fed as it is recorded is never waited on for more than the bytes a decision needs.
class LookAhead {
 public:
  // Reads `in`, whose next byte is at offset `start`. With `limit`, the input ends there (the
  // size a file had when it was opened) and ending earlier throws CaptureError.
  LookAhead(std::istream& in, std::uint64_t start, std::optional<std::uint64_t> limit);

  // Whether the bytes [offset, offset + count) exist, reading on to them if need be. Offsets
  // before the last dropBefore() must not be asked for. A read error throws CaptureError.
  bool has(std::uint64_t offset, std::uint64_t count);
  // The byte at `offset`, and as many after it as has() confirmed.
  const std::uint8_t* at(std::uint64_t offset) const;
  // Where the input ends: known once has() answered no.
  std::uint64_t end() const { return base_ + held_.size() - dropped_; }
  // The bytes before `offset` are never asked for again.
  void dropBefore(std::uint64_t offset);

 private:
  std::istream* in_;
  std::optional<std::uint64_t> limit_;
  Bytes held_;               // from base_ - dropped_ on; the first dropped_ of them are gone
  std::uint64_t base_ = 0;   // offset of the first byte still held
  std::size_t dropped_ = 0;  // bytes at the front of held_ no longer needed
  bool ended_ = false;
};

}  // namespace velk
