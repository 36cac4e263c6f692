/*
 * Turns one anchor parameter line into an id and two whole-number coordinates, or nothing when a
 * part is missing. The id ends at the first X label; numberAfter then moves a shared offset
 * forward, so Y is sought only after X's digits.
 */
#include "core/playback/anchor_lines.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace velk {
namespace {

// The integer right after `label` in `text`, from `from` on; advances `from` past it.
std::optional<std::int64_t> numberAfter(std::string_view text, std::string_view label,
                                        std::size_t& from) {
  const std::size_t at = text.find(label, from);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = text.data() + at + label.size();
  const char* end = text.data() + text.size();
  std::int64_t value = 0;
  // Accepts a minus sign but no leading space or plus; overflow fails too, and "12.7" yields 12.
  const auto [next, error] = std::from_chars(begin, end, value);
  if (error != std::errc{}) return std::nullopt;
  from = static_cast<std::size_t>(next - text.data());
  return value;
}

}  // namespace

std::optional<RecordedAnchor> parseAnchorLine(const std::string& params) {
  constexpr std::string_view kPrefix = "DID:";
  const std::string_view text(params);
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  // For "DID:A1 X : 120 Y : -45", idEnd is 6 and the id "A1"; an empty id is refused.
  const std::size_t idEnd = text.find(" X : ");
  if (idEnd == std::string_view::npos || idEnd == kPrefix.size()) return std::nullopt;
  std::size_t from = idEnd;
  const auto x = numberAfter(text, " X : ", from);
  if (!x) return std::nullopt;
  const auto y = numberAfter(text, " Y : ", from);
  if (!y) return std::nullopt;
  return RecordedAnchor{std::string(text.substr(kPrefix.size(), idEnd - kPrefix.size())),
                        static_cast<double>(*x), static_cast<double>(*y)};
}

}  // namespace velk
