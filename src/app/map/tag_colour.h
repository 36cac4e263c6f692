#pragma once

#include <string_view>

#include "app/pages/plot_colours.h"

namespace velk {

// The map's colour of a tag: its hue comes from a hash of the id's text, so a tag keeps its colour
// wherever it moves, on every run and every machine. Saturation and value are fixed, so every hue
// reads well on a light background.
PlotColour tagColour(std::string_view tagId);

// The hue (degrees in [0, 360)) behind tagColour.
double tagHue(std::string_view tagId);

}  // namespace velk
