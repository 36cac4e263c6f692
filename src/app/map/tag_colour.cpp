#include "app/map/tag_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velk {
namespace {

constexpr double kSaturation = 0.78;
constexpr double kValue = 0.82;

// FNV-1a, spelled out rather than std::hash, whose values differ between library versions.
std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::uint8_t channel(double value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

}  // namespace

double tagHue(std::string_view tagId) {
  // Ids of one installation differ in their last characters; a final mix spreads those small
  // differences over the whole hash before the hue is taken from it.
  std::uint32_t hash = fnv1a(tagId);
  hash ^= hash >> 15;
  hash *= 0x2c1b3c6du;
  hash ^= hash >> 12;
  return static_cast<double>(hash % 3600u) / 10.0;
}

PlotColour tagColour(std::string_view tagId) {
  const double h = tagHue(tagId) / 60.0;
  const double c = kValue * kSaturation;
  const double x = c * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
  const double m = kValue - c;
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0:
      r = c, g = x;
      break;
    case 1:
      r = x, g = c;
      break;
    case 2:
      g = c, b = x;
      break;
    case 3:
      g = x, b = c;
      break;
    case 4:
      r = x, b = c;
      break;
    default:
      r = c, b = x;
      break;
  }
  return {channel(r + m), channel(g + m), channel(b + m)};
}

}  // namespace velk
