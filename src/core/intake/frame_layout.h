#pragma once

#include <cstddef>

#include "core/protocol/bytes.h"

namespace velk {

// Whether the bytes at some offset can be a frame the decoders read whole. A stream has no
// checksum, so this is the only way to tell a frame from the inside of a damaged one.
enum class FrameFit {
  Yes,
  No,
  NeedMore,  // the bytes so far allow a frame, but the rest is not there yet
};

inline constexpr std::size_t kFrameHeaderLength = 3;

// The frame length a header at `at` declares (its two length bytes are added); `at` must have a
// whole header behind it.
std::size_t declaredFrameLength(ByteView bytes, std::size_t at);

// The header at `at` alone: a type of 1 to 7 and a payload length its type's layout allows.
FrameFit headerFitsAt(ByteView bytes, std::size_t at);

// The header and, for a ranging frame, its counts: the announced groups end inside the frame
// (whatever follows them is impact entries and ignored bytes). Yes only when the whole frame is in
// `bytes`; No as soon as the bytes there already rule the frame out.
FrameFit frameFitsAt(ByteView bytes, std::size_t at);

}  // namespace velk
