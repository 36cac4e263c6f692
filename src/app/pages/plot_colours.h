#pragma once

#include <array>
#include <cstdint>

namespace velk {

// A plot colour as plain RGB, so the Home logic stays free of the window toolkit.
struct PlotColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const PlotColour&) const = default;
};

// Material-style 500 shades.
inline constexpr PlotColour kRed{0xF4, 0x43, 0x36};
inline constexpr PlotColour kGreen{0x4C, 0xAF, 0x50};
inline constexpr PlotColour kBlue{0x21, 0x96, 0xF3};

// The tag palette, entries 0 to 17: red, pink, purple, deep purple, indigo, blue, light blue,
// cyan, teal, green, light green, lime, yellow, amber, orange, deep orange, brown, blue grey.
inline constexpr std::array<PlotColour, 18> kTagPalette{{
    {0xF4, 0x43, 0x36},  // red
    {0xE9, 0x1E, 0x63},  // pink
    {0x9C, 0x27, 0xB0},  // purple
    {0x67, 0x3A, 0xB7},  // deep purple
    {0x3F, 0x51, 0xB5},  // indigo
    {0x21, 0x96, 0xF3},  // blue
    {0x03, 0xA9, 0xF4},  // light blue
    {0x00, 0xBC, 0xD4},  // cyan
    {0x00, 0x96, 0x88},  // teal
    {0x4C, 0xAF, 0x50},  // green
    {0x8B, 0xC3, 0x4A},  // light green
    {0xCD, 0xDC, 0x39},  // lime
    {0xFF, 0xEB, 0x3B},  // yellow
    {0xFF, 0xC1, 0x07},  // amber
    {0xFF, 0x98, 0x00},  // orange
    {0xFF, 0x57, 0x22},  // deep orange
    {0x79, 0x55, 0x48},  // brown
    {0x60, 0x7D, 0x8B},  // blue grey
}};

// An anchor's colour by its place in the surveyed order: red for index 2, green below it, blue
// above.
PlotColour anchorColour(int anchorIndex);

// The palette entry of a tag drawn at (x, y): floor of (x * y) mod 18, the modulo taken so that
// it lies in [0, 18) whatever the sign. A product that is not a finite number gives entry 0.
int tagPaletteIndex(double x, double y);

}  // namespace velk
