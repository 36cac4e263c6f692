#pragma once

#include <array>
#include <string_view>

#include "app/pages/plot_colours.h"

namespace velk {

// The map's tag colours: twelve colours chosen far apart from each other (in perceived
// difference, not in hue angle), each readable on a light background. Evenly spaced hues put
// pairs such as green and yellow-green side by side, which the eye hardly tells apart on a busy
// map.
inline constexpr std::array<PlotColour, 12> kMapTagPalette{{
    {0xD3, 0x2F, 0x2F},  // red
    {0xF5, 0x7C, 0x00},  // orange
    {0xB8, 0x8A, 0x00},  // ochre
    {0x6B, 0x70, 0x1A},  // olive
    {0x38, 0x8E, 0x3C},  // green
    {0x02, 0x9B, 0xE5},  // sky blue
    {0x1A, 0x3F, 0xC4},  // blue
    {0x9C, 0x27, 0xB0},  // purple
    {0xC2, 0x18, 0x5B},  // magenta
    {0xE9, 0x4C, 0xB0},  // pink
    {0x79, 0x55, 0x48},  // brown
    {0x54, 0x6E, 0x7A},  // slate
}};

// Where a tag's colour comes from: a palette entry and a round. Ids beyond the palette's first
// round of twelve take the same hues again, darker (round 1) or lighter (round 2).
struct TagColourChoice {
  int entry = 0;  // into kMapTagPalette
  int round = 0;  // 0, 1 or 2
  bool operator==(const TagColourChoice&) const = default;
};
inline constexpr int kTagColourRounds = 3;

// Both come from a hash of the id's text alone, so a tag keeps its colour wherever it moves, on
// every run and every machine.
TagColourChoice tagColourChoice(std::string_view tagId);
PlotColour tagColour(std::string_view tagId);
// The colour of a palette entry in a round.
PlotColour paletteColour(TagColourChoice choice);

}  // namespace velk
