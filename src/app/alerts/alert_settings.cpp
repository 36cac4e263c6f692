/*
 * Keeps the alert choices in the application's settings between runs. Reading tells two cases
 * apart: a threshold whose key is absent gets its default from AlertThresholds, while a stored 0
 * gives an empty optional, which turns that alert off. Writing therefore stores an empty optional
 * as 0 instead of leaving the key out. Each function opens the settings anew, so nothing is cached
 * here.
 */
#include "app/alerts/alert_settings.h"

#include "app/shell/app_settings.h"

#include <QStringList>

namespace velk {
namespace {

constexpr const char* kTagLost = "alerts/tagLostSeconds";
constexpr const char* kAnchorSilent = "alerts/anchorSilentSeconds";
constexpr const char* kBatteryLow = "alerts/batteryLowPercent";
constexpr const char* kForbidden = "alerts/forbiddenZonesOn";
constexpr const char* kZones = "alerts/forbiddenZones";
constexpr const char* kSound = "alerts/sound";

// Whatever is stored but is not a number above 0 means off, not the fallback: 30 gives 30, while
// 0, -5 and "abc" give an empty optional.
std::optional<double> seconds(const QSettings& stored, const char* key,
                              std::optional<double> fallback) {
  if (!stored.contains(QLatin1String(key))) return fallback;
  bool ok = false;
  const double value = stored.value(QLatin1String(key)).toDouble(&ok);
  // The negated comparison also catches NaN, which is not greater than 0.
  if (!ok || !(value > 0)) return std::nullopt;
  return value;
}

}  // namespace

AlertThresholds rememberedAlertThresholds() {
  const QSettings stored = appSettings();
  const AlertThresholds defaults;
  AlertThresholds thresholds;
  thresholds.tagLostSeconds = seconds(stored, kTagLost, defaults.tagLostSeconds);
  thresholds.anchorSilentSeconds = seconds(stored, kAnchorSilent, defaults.anchorSilentSeconds);
  // Without the key, the default already in thresholds stays. With it, 20 is kept, while 0 or 150
  // turns the kind off.
  if (stored.contains(QLatin1String(kBatteryLow))) {
    bool ok = false;
    const int percent = stored.value(QLatin1String(kBatteryLow)).toInt(&ok);
    thresholds.batteryLowPercent =
        ok && percent > 0 && percent <= 100 ? std::optional<int>(percent) : std::nullopt;
  }
  thresholds.forbiddenZones = stored.value(QLatin1String(kForbidden), true).toBool();
  return thresholds;
}

void rememberAlertThresholds(const AlertThresholds& thresholds) {
  QSettings stored = appSettings();
  stored.setValue(QLatin1String(kTagLost), thresholds.tagLostSeconds.value_or(0.0));
  stored.setValue(QLatin1String(kAnchorSilent), thresholds.anchorSilentSeconds.value_or(0.0));
  stored.setValue(QLatin1String(kBatteryLow), thresholds.batteryLowPercent.value_or(0));
  stored.setValue(QLatin1String(kForbidden), thresholds.forbiddenZones);
  stored.sync();
}

std::set<std::string> rememberedForbiddenZones() {
  std::set<std::string> zones;
  // The loop runs over a list of its own, so the temporary settings object may be gone before the
  // first turn.
  for (const QString& zone : appSettings().value(QLatin1String(kZones)).toStringList())
    zones.insert(zone.toStdString());
  return zones;
}

void rememberForbiddenZones(const std::set<std::string>& zones) {
  QStringList list;
  for (const std::string& zone : zones) list << QString::fromStdString(zone);
  QSettings stored = appSettings();
  stored.setValue(QLatin1String(kZones), list);
  stored.sync();
}

bool rememberedAlertSound() {
  return appSettings().value(QLatin1String(kSound), false).toBool();
}

void rememberAlertSound(bool on) {
  QSettings stored = appSettings();
  stored.setValue(QLatin1String(kSound), on);
}

}  // namespace velk
