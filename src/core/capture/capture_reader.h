#pragma once

#include <string>

#include "core/capture/capture.h"

namespace velk {

// Tells a timed capture from a raw one by its magic and checks every record: a record cut short
// by the end of the data, an empty record or a time earlier than the previous record's throws
// CaptureError naming the record's byte offset.
Capture parseCapture(ByteView data);

// Reads and parses a whole capture file into memory (small captures and tests; a replay reads a
// CaptureStream instead). A missing or unreadable file throws CaptureError
// naming the path.
Capture readCapture(const std::string& path);

}  // namespace velk
