#include "app/map/tag_colour.h"

#include <cmath>
#include <cstdint>

namespace velk {
namespace {

// FNV-1a, spelled out rather than std::hash, whose values differ between library versions.
std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::uint8_t toward(std::uint8_t channel, double target, double share) {
  return static_cast<std::uint8_t>(std::lround(channel + (target - channel) * share));
}

}  // namespace

TagColourChoice tagColourChoice(std::string_view tagId) {
  // Ids of one installation differ in their last characters; a final mix spreads those small
  // differences over the whole hash before the entry and round are taken from it.
  std::uint32_t hash = fnv1a(tagId);
  hash ^= hash >> 15;
  hash *= 0x2c1b3c6du;
  hash ^= hash >> 12;
  const auto entries = static_cast<std::uint32_t>(kMapTagPalette.size());
  return {static_cast<int>(hash % entries),
          static_cast<int>((hash / entries) % static_cast<std::uint32_t>(kTagColourRounds))};
}

PlotColour paletteColour(TagColourChoice choice) {
  const PlotColour base = kMapTagPalette[static_cast<std::size_t>(choice.entry)];
  // Darker toward black, lighter toward white; by shares that keep both apart from the base and
  // the lighter one still clear of the map's light background.
  const double target = choice.round == 1 ? 0.0 : 255.0;
  const double share = choice.round == 0 ? 0.0 : choice.round == 1 ? 0.4 : 0.35;
  return {toward(base.red, target, share), toward(base.green, target, share),
          toward(base.blue, target, share)};
}

PlotColour tagColour(std::string_view tagId) {
  return paletteColour(tagColourChoice(tagId));
}

}  // namespace velk
