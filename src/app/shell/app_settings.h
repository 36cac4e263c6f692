#pragma once

#include <QSettings>

namespace velk {

// The application's remembered settings (page, map view, positioning mode, alert thresholds), all
// in one store.
inline QSettings appSettings() {
  return QSettings(QStringLiteral("velk"), QStringLiteral("velk"));
}

}  // namespace velk
