/*
 * Saves the window's geometry under one settings key and gives it back later, or falls back to a
 * first size cut to the screen.
 */
#include "app/shell/window_place.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/shell/app_settings.h"
#include "app/shell/window_fit.h"

namespace velk {
namespace {

constexpr const char* kGeometry = "window/geometry";

// Whether some screen shows a good part of the rectangle (a monitor unplugged since).
bool onSomeScreen(const QRect& frame) {
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect shown = screen->availableGeometry().intersected(frame);
    // The minimum must be met on a single screen: a 300-pixel-wide frame split evenly over two
    // shows 150 on each and fails.
    if (shown.width() >= 200 && shown.height() >= 120) return true;
  }
  return false;
}

}  // namespace

bool restoreWindowPlace(QWidget& window, QSize firstSize) {
  const QByteArray kept = appSettings().value(QLatin1String(kGeometry)).toByteArray();
  // Order matters: frameGeometry() describes the kept place only after restoreGeometry() has
  // applied it.
  if (!kept.isEmpty() && window.restoreGeometry(kept) && onSomeScreen(window.frameGeometry()))
    return true;
  const QScreen* screen = window.screen();
  window.resize(screen != nullptr ? fittedToScreen(firstSize, screen->availableGeometry().size())
                                  : firstSize);
  return false;
}

void rememberWindowPlace(const QWidget& window) {
  QSettings stored = appSettings();
  stored.setValue(QLatin1String(kGeometry), window.saveGeometry());
}

}  // namespace velk
