#include "app/pages/plot_colours.h"

#include <cmath>

namespace velk {

PlotColour anchorColour(int anchorIndex) {
  if (anchorIndex == 2) return kRed;
  if (anchorIndex < 3) return kGreen;
  return kBlue;
}

int tagPaletteIndex(double x, double y) {
  const double product = x * y;
  if (!std::isfinite(product)) return 0;
  // The second modulo folds a tiny negative remainder, which adds up to exactly 18, back to 0.
  const double folded = std::fmod(std::fmod(product, 18.0) + 18.0, 18.0);
  return static_cast<int>(std::floor(folded));
}

}  // namespace velk
