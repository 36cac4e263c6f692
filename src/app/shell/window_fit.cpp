#include "app/shell/window_fit.h"

#include <algorithm>

namespace velk {
namespace {
// Room left for the window's frame and title bar, which the size given to resize() excludes.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 40;
}  // namespace

QSize fittedToScreen(QSize wanted, QSize available) {
  if (available.isEmpty()) return wanted;
  return {std::min(wanted.width(), std::max(1, available.width() - kFrameWidth)),
          std::min(wanted.height(), std::max(1, available.height() - kFrameHeight))};
}

}  // namespace velk
