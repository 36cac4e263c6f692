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

// What a frame must be to fit. Every frame the decoders read is a frame where frames follow one
// another. Where the stream was damaged, a frame start is looked for among the bytes, and there
// only frames as devices send them are taken: inertial frames of at most 16 periods of samples,
// ranging frames whose groups are followed by whole impact entries. Data is full of offsets that
// read as a longer or padded frame and would swallow the good frames behind them.
enum class FrameShape {
  Decodable,
  AsDevicesSend,
};

// The frame length a header at `at` declares (its two length bytes are added); `at` must have a
// whole header behind it.
std::size_t declaredFrameLength(ByteView bytes, std::size_t at);

// The header at `at` alone: a type of 1 to 7 and a payload length its type's layout allows.
FrameFit headerFitsAt(ByteView bytes, std::size_t at, FrameShape shape = FrameShape::Decodable);

// The header and, for a ranging frame, its counts: the announced groups end inside the frame
// (whatever follows them is impact entries and ignored bytes). Yes only when the whole frame is in
// `bytes`; No as soon as the bytes there already rule the frame out.
FrameFit frameFitsAt(ByteView bytes, std::size_t at, FrameShape shape = FrameShape::Decodable);

}  // namespace velk
