/*
 * Turns three-byte ids into six hex digits and back, high nibble first, so an id survives the
 * round trip; lower-case text parses as well but comes back in upper case.
 */
#include "core/protocol/bytes.h"

namespace velk {

std::string deviceIdText(IdBytes id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(6, '0');
  for (std::size_t i = 0; i < id.size(); ++i) {
    text[2 * i] = kHex[id[i] >> 4];
    text[2 * i + 1] = kHex[id[i] & 0x0F];
  }
  return text;
}

std::optional<IdBytes> deviceIdBytes(const std::string& text) {
  if (text.size() != 6) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  IdBytes id{};
  for (std::size_t i = 0; i < id.size(); ++i) {
    int hi = nibble(text[2 * i]);
    int lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "1B" hi is 1 and lo is 11, giving 27; two valid digits reach at most 255.
    id[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return id;
}

bool isZeroId(IdBytes id) {
  return id[0] == 0 && id[1] == 0 && id[2] == 0;
}

}  // namespace velk
