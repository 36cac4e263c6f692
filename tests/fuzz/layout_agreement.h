#pragma once

#include "core/intake/frame_layout.h"
#include "fuzz_check.h"

// A frame whose length bytes give exactly its size: the frame pass's layout check takes it whole
// exactly when its decoder reads it. Looser, the pass would hand on frames it cannot decode;
// stricter, it would throw away frames the protocol allows, with their rows.
inline void checkLayoutAgrees(velk::ByteView frame, bool decoded) {
  if (frame.size() < velk::kFrameHeaderLength ||
      velk::declaredFrameLength(frame, 0) != frame.size())
    return;
  FUZZ_CHECK((velk::frameFitsAt(frame, 0) == velk::FrameFit::Yes) == decoded);
}
