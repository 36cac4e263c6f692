#pragma once

// Where the records of a timed capture sit, read straight off its bytes, so that tests can damage
// or cut a capture at a chosen record.
#include <cstdint>
#include <string>
#include <vector>

namespace velk::test {

struct RecordPlace {
  std::uint64_t offset;  // of its header
  std::uint32_t length;  // of its bytes
  std::uint64_t end() const { return offset + 12 + length; }
};

inline std::vector<RecordPlace> recordPlaces(const std::string& capture) {
  std::vector<RecordPlace> places;
  std::uint64_t at = 8;
  while (at + 12 <= capture.size()) {
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
      length =
          (length << 8) | static_cast<std::uint8_t>(capture[at + 8 + static_cast<unsigned>(i)]);
    places.push_back({at, length});
    at += 12 + length;
  }
  return places;
}

}  // namespace velk::test
