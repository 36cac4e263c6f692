#pragma once

#include <QSize>

namespace velk {

// The window's first size: the size it would like, made smaller where the screen's free area
// (`available`, without panels) is smaller, so that a laptop screen at 1366 × 768, or one scaled
// by 1.5, shows the whole window and its status bar.
QSize fittedToScreen(QSize wanted, QSize available);

}  // namespace velk
