#pragma once

#include <string>

#include "core/capture/capture.h"

namespace velk {

// Tells a timed capture from a raw one by its magic and checks every record: an empty record, a
// time earlier than the previous record's or beyond the clock throws CaptureError naming the
// record's byte offset. A record cut short by the end of the data ends the capture: the records
// before it are kept and `cut` says where it ends and how many bytes were left out.
Capture parseCapture(ByteView data);

// Reads and parses a whole capture file into memory (small captures and tests; a replay reads a
// CaptureStream instead). A missing or unreadable file throws CaptureError
// naming the path.
Capture readCapture(const std::string& path);

}  // namespace velk
