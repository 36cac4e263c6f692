#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk {

// Which stages compute the layout, the positions and the tracks. Specified: the survey that
// places one anchor after another, one solve per slot that drops at most one outlying anchor at
// a time, and the window fit. Robust: a survey of the whole layout at once, a per-slot estimator
// that discounts ranges that read long, and a motion filter per tag. The table's columns mean
// the same in both.
enum class PositioningMode { Specified, Robust };

inline std::string_view positioningModeName(PositioningMode mode) {
  return mode == PositioningMode::Robust ? "robust" : "specified";
}

// "specified" or "robust"; nothing for any other text.
inline std::optional<PositioningMode> parsePositioningMode(std::string_view text) {
  if (text == "specified") return PositioningMode::Specified;
  if (text == "robust") return PositioningMode::Robust;
  return std::nullopt;
}

}  // namespace velk
