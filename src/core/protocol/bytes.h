#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velk {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using IdBytes = std::array<std::uint8_t, 3>;

// Six upper-case hex digits in wire order: 0A 1B FF -> "0A1BFF".
std::string deviceIdText(IdBytes id);
// The inverse of deviceIdText; nullopt unless the text is exactly six hex digits.
std::optional<IdBytes> deviceIdBytes(const std::string& text);
bool isZeroId(IdBytes id);

}  // namespace velk
