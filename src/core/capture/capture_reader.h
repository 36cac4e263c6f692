#pragma once

#include <string>

#include "core/capture/capture.h"

namespace velk {

// Tells a timed capture from a raw one by its magic and finds its records as CaptureStream does:
// a damaged spot in the record framing is stepped over and listed in `damage`; a record cut short
// by the end of the data ends the capture: the records before it are kept and `cut` says where it
// ends and how many bytes were left out. Damage with not one whole record throws CaptureError.
Capture parseCapture(ByteView data);

// Reads and parses a whole capture file into memory (small captures and tests; a replay reads a
// CaptureStream instead). A missing or unreadable file throws CaptureError
// naming the path.
Capture readCapture(const std::string& path);

}  // namespace velk
