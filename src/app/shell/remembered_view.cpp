/*
 * Stores the page, trail, zoom and zones panel choices in the application settings and reads them
 * back with checks, since the stored text can be edited by hand. A value that is absent or fails
 * its check becomes a default or an empty optional, so callers need no validation of their own.
 * The setters store what they are given unchecked and sync before returning.
 */
#include "app/shell/remembered_view.h"

#include "app/shell/app_settings.h"

#include <QStringList>
#include <cmath>

#include "app/app_options.h"

namespace velk {
namespace {

constexpr const char* kPage = "view/page";
constexpr const char* kTrail = "map/trailSeconds";
constexpr const char* kZoom = "map/pixelsPerMm";
constexpr const char* kCentreX = "map/centreX";
constexpr const char* kCentreY = "map/centreY";
constexpr const char* kZonesPanel = "map/zonesPanel";
constexpr const char* kTrailFilter = "map/trailTags";

}  // namespace

std::string rememberedPage() {
  const std::string page = appSettings().value(QLatin1String(kPage)).toString().toStdString();
  // The match is exact and case-sensitive: "map" is returned as it is, while "Map" or an absent
  // key gives "home".
  return page == "map" || page == "matrix" || page == "devices" ? page : "home";
}

void rememberPage(const std::string& page) {
  QSettings stored = appSettings();
  stored.setValue(QLatin1String(kPage), QString::fromStdString(page));
  stored.sync();
}

bool rememberedZonesPanel() {
  return appSettings().value(QLatin1String(kZonesPanel), false).toBool();
}

void rememberZonesPanel(bool shown) {
  QSettings stored = appSettings();
  stored.setValue(QLatin1String(kZonesPanel), shown);
  stored.sync();
}

std::set<std::string> rememberedTrailFilter() {
  std::set<std::string> tags;
  for (const QString& tag : appSettings().value(QLatin1String(kTrailFilter)).toStringList())
    if (!tag.trimmed().isEmpty()) tags.insert(tag.trimmed().toStdString());
  return tags;
}

void rememberTrailFilter(const std::set<std::string>& tags) {
  QSettings stored = appSettings();
  if (tags.empty()) {
    // No key reads back as an empty set, the same meaning as no filter.
    stored.remove(QLatin1String(kTrailFilter));
  } else {
    QStringList list;
    for (const std::string& tag : tags) list << QString::fromStdString(tag);
    stored.setValue(QLatin1String(kTrailFilter), list);
  }
  stored.sync();
}

std::optional<int> rememberedTrailSeconds() {
  bool ok = false;
  // An absent key or text that is no integer leaves ok false, so a stored 0 is told apart from
  // nothing stored: 0 is returned, -1 is refused.
  const int seconds = appSettings().value(QLatin1String(kTrail)).toInt(&ok);
  // A value edited by hand beyond what the map offers is not used.
  if (!ok || seconds < 0 || seconds > kLongestTrailSeconds) return std::nullopt;
  return seconds;
}

void rememberTrailSeconds(int seconds) {
  QSettings stored = appSettings();
  stored.setValue(QLatin1String(kTrail), seconds);
  stored.sync();
}

std::optional<MapZoom> rememberedMapZoom() {
  const QSettings stored = appSettings();
  bool okScale = false, okX = false, okY = false;
  const MapZoom zoom{stored.value(QLatin1String(kZoom)).toDouble(&okScale),
                     stored.value(QLatin1String(kCentreX)).toDouble(&okX),
                     stored.value(QLatin1String(kCentreY)).toDouble(&okY)};
  // Scale and centre count as one: a single missing or unreadable number discards the whole zoom,
  // never mixing stored values with defaults.
  if (!okScale || !okX || !okY) return std::nullopt;
  // Written as !(x > 0) so that NaN is refused too; x <= 0 would be false for it. Infinity passes
  // that test and is caught by isfinite.
  if (!(zoom.pixelsPerMm > 0) || !std::isfinite(zoom.pixelsPerMm) || !std::isfinite(zoom.centreX) ||
      !std::isfinite(zoom.centreY)) {
    return std::nullopt;
  }
  return zoom;
}

void rememberMapZoom(const std::optional<MapZoom>& zoom) {
  QSettings stored = appSettings();
  if (!zoom) {
    // All three keys go together, so the next read finds no scale and returns no zoom.
    for (const char* key : {kZoom, kCentreX, kCentreY}) stored.remove(QLatin1String(key));
  } else {
    stored.setValue(QLatin1String(kZoom), zoom->pixelsPerMm);
    stored.setValue(QLatin1String(kCentreX), zoom->centreX);
    stored.setValue(QLatin1String(kCentreY), zoom->centreY);
  }
  stored.sync();
}

}  // namespace velk
