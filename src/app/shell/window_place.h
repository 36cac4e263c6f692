#pragma once

#include <QSize>
#include <QWidget>

namespace velk {

// The main window's size and place, kept in the settings when it closes and given back at the
// next start; on a screen that no longer holds it, the first size, fitted to the screen.
// Returns whether a kept place was given back.
bool restoreWindowPlace(QWidget& window, QSize firstSize);
void rememberWindowPlace(const QWidget& window);

}  // namespace velk
