#pragma once

#include <cstddef>

#include "core/protocol/bytes.h"

namespace velk::wire {

// Little helpers shared by the decoders; callers check the bounds before reading.

inline int u16At(ByteView frame, std::size_t offset) {
  return frame[offset] | (frame[offset + 1] << 8);
}

inline IdBytes idAt(ByteView frame, std::size_t offset) {
  return {frame[offset], frame[offset + 1], frame[offset + 2]};
}

// The text form of an id, or nothing when its bytes are all zero (the wire's "no id").
inline std::optional<std::string> optionalIdAt(ByteView frame, std::size_t offset) {
  const IdBytes id = idAt(frame, offset);
  if (isZeroId(id)) return std::nullopt;
  return deviceIdText(id);
}

}  // namespace velk::wire
