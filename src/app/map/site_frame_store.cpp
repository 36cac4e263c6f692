/*
 * Keeps the installations' entries in memory, read from the file once by the constructor, and
 * answers the find methods with copies from there. Entries are matched by the key from
 * anchorSetKey(), and no two share a key. A save method changes its own part of an entry, adding
 * the entry if needed, and then writes the whole list again, so the other parts survive. While
 * loading, damage costs the smallest part that can be dropped: a picture, the zones, the heights
 * or the entry.
 */
#include "app/map/site_frame_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace velk {
namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// Parts that are not set leave their keys out, and load() relies on this: an entry without
// rotation and offsets is one never aligned. The key names here and in load() must stay the same.
// Rotation is written in degrees, so pi/2 is stored as 90.
QJsonObject toJson(const std::vector<std::string>& anchors,
                   const std::optional<SiteSettings>& settings, const std::vector<Zone>& zones,
                   const std::vector<LocatedAnchor>& alignedOn,
                   const InstallationHeights& heights) {
  QJsonArray ids;
  for (const auto& id : anchors) ids.append(QString::fromStdString(id));
  QJsonObject entry{{"anchors", ids}};
  if (settings) {
    entry.insert("mirrored", settings->frame.mirrored);
    entry.insert("rotationDegrees", settings->frame.rotationRadians * kDegreesPerRadian);
    entry.insert("offsetX", settings->frame.offsetX);
    entry.insert("offsetY", settings->frame.offsetY);
  }
  if (settings && settings->floorPlan) {
    const FloorPlan& plan = *settings->floorPlan;
    entry.insert("floorPlan", QJsonObject{{"image", QString::fromStdString(plan.imageFile)},
                                          {"mmPerPixel", plan.mmPerPixel},
                                          {"originX", plan.originX},
                                          {"originY", plan.originY}});
  }
  if (!zones.empty()) {
    // The zone file's own form, so that what is saved reads back with the same checks.
    const QJsonDocument written = QJsonDocument::fromJson(
        QByteArray::fromStdString(zoneSetJson(ZoneSet{ZoneFrame::Site, zones})));
    // Takes the list alone, without the frame named beside it; load() adds that frame again before
    // parsing.
    entry.insert("zones", written.object().value("zones"));
  }
  if (!alignedOn.empty()) {
    QJsonArray surveyed;
    for (const LocatedAnchor& anchor : alignedOn) {
      surveyed.append(
          QJsonObject{{"id", QString::fromStdString(anchor.id)}, {"x", anchor.x}, {"y", anchor.y}});
    }
    entry.insert("surveyedAnchors", surveyed);
  }
  if (!heights.empty()) {
    // The heights file's own form, so that what is saved reads back with the same checks.
    entry.insert("heights",
                 QJsonDocument::fromJson(QByteArray::fromStdString(heightsJson(heights))).object());
  }
  return entry;
}

// A number that must be finite; nothing for anything else.
std::optional<double> finiteNumber(const QJsonValue& value) {
  if (!value.isDouble() || !std::isfinite(value.toDouble())) return std::nullopt;
  return value.toDouble();
}

// The surveyed anchors of an entry: those with an id of the entry's set and finite coordinates.
std::vector<LocatedAnchor> surveyedAnchors(const QJsonValue& value,
                                           const std::vector<std::string>& key) {
  std::vector<LocatedAnchor> anchors;
  for (const QJsonValue& item : value.toArray()) {
    const QJsonObject anchor = item.toObject();
    const auto x = finiteNumber(anchor.value("x"));
    const auto y = finiteNumber(anchor.value("y"));
    const std::string id = anchor.value("id").toString().toStdString();
    // The binary search needs `key` sorted, so load() runs anchorSetKey() on the ids before
    // calling this.
    if (!x || !y || !std::binary_search(key.begin(), key.end(), id)) continue;
    // Of items repeating an id, the first usable one is kept.
    if (std::any_of(anchors.begin(), anchors.end(),
                    [&](const LocatedAnchor& a) { return a.id == id; }))
      continue;
    anchors.push_back({id, *x, *y});
  }
  return anchors;
}

}  // namespace

// Sorting comes first because std::unique drops only neighbouring repeats: B2, A1, B2 becomes A1,
// B2, B2 and then A1, B2. Ids are compared exactly, so a1 and A1 are different anchors.
std::vector<std::string> anchorSetKey(std::vector<std::string> anchorIds) {
  std::sort(anchorIds.begin(), anchorIds.end());
  anchorIds.erase(std::unique(anchorIds.begin(), anchorIds.end()), anchorIds.end());
  return anchorIds;
}

// Members are initialised in the order the class declares them, so file_ copies the name before
// store_ takes it by move. Declaring store_ ahead of file_ would break that. load() needs store_,
// so it runs last.
SiteFrameStore::SiteFrameStore(QString file, DiagnosticOutput& diagnostics)
    : file_(file),
      diagnostics_(diagnostics),
      store_(std::move(file), "site frames", QStringLiteral("sites"), diagnostics) {
  load();
}

QString SiteFrameStore::defaultFile() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/site-frames.json");
}

void SiteFrameStore::load() {
  for (const QJsonValue& value : store_.read()) {
    const QJsonObject entry = value.toObject();
    Entry parsed;
    for (const QJsonValue& id : entry.value("anchors").toArray()) {
      // Ids that are not strings are dropped, and the entry goes on under those that remain.
      if (id.isString()) parsed.anchors.push_back(id.toString().toStdString());
    }
    parsed.anchors = anchorSetKey(std::move(parsed.anchors));
    const auto rotation = finiteNumber(entry.value("rotationDegrees"));
    const auto offsetX = finiteNumber(entry.value("offsetX"));
    const auto offsetY = finiteNumber(entry.value("offsetY"));
    // An installation with zones drawn but never aligned has zones (and the layout they were
    // drawn over) and no site frame.
    const bool zonesOnly =
        !entry.contains("rotationDegrees") && !entry.contains("offsetX") &&
        !entry.contains("offsetY") &&
        (entry.contains("zones") || entry.contains("surveyedAnchors") || entry.contains("heights"));
    if (parsed.anchors.empty() || (!zonesOnly && (!rotation || !offsetX || !offsetY))) {
      // One bad entry costs only itself.
      diagnostics_.writeLine("site frames: skipping an entry of " + file_.toStdString() +
                             " without anchors, rotation or offset");
      continue;
    }
    if (!zonesOnly) {
      SiteSettings settings;
      // A missing flag means not mirrored and does not reject the entry, unlike a missing rotation
      // or offset.
      settings.frame.mirrored = entry.value("mirrored").toBool(false);
      settings.frame.rotationRadians = *rotation / kDegreesPerRadian;
      settings.frame.offsetX = *offsetX;
      settings.frame.offsetY = *offsetY;
      if (entry.value("floorPlan").isObject()) {
        const QJsonObject plan = entry.value("floorPlan").toObject();
        const auto scale = finiteNumber(plan.value("mmPerPixel"));
        const auto originX = finiteNumber(plan.value("originX"));
        const auto originY = finiteNumber(plan.value("originY"));
        // A plan with a missing value, or a scale of zero or less, is left out while the site
        // frame beside it is kept.
        if (plan.value("image").isString() && scale && *scale > 0 && originX && originY) {
          settings.floorPlan =
              FloorPlan{plan.value("image").toString().toStdString(), *scale, *originX, *originY};
        }
      }
      parsed.settings = settings;
    }
    if (entry.contains("zones")) {
      // Rebuilds the complete zone file around the stored list, so that the parser for zone files
      // can check it.
      const QJsonObject set{{"frame", "site"}, {"zones", entry.value("zones")}};
      try {
        parsed.zones =
            parseZoneSet(QJsonDocument(set).toJson(QJsonDocument::Compact).toStdString()).zones;
      } catch (const ZoneFileError& error) {
        diagnostics_.writeLine("site frames: skipping the zones of an entry of " +
                               file_.toStdString() + ": " + error.what());
      }
    }
    parsed.alignedOn = surveyedAnchors(entry.value("surveyedAnchors"), parsed.anchors);
    if (entry.contains("heights")) {
      try {
        // Thrown inside the try so that a wrong type is reported the same way as a parsing error,
        // and again costs only the heights.
        if (!entry.value("heights").isObject()) throw HeightsFileError("are not a JSON object");
        parsed.heights = parseHeights(QJsonDocument(entry.value("heights").toObject())
                                          .toJson(QJsonDocument::Compact)
                                          .toStdString());
      } catch (const HeightsFileError& error) {
        diagnostics_.writeLine("site frames: skipping the heights of an entry of " +
                               file_.toStdString() + ": " + error.what());
      }
    }
    // If the file lists an anchor set twice, the later entry replaces the earlier one whole; their
    // parts are not merged.
    std::erase_if(entries_, [&](const Entry& e) { return e.anchors == parsed.anchors; });
    entries_.push_back(std::move(parsed));
  }
}

// Gives nothing both for an unknown installation and for one that has zones or heights but was
// never aligned.
std::optional<SiteSettings> SiteFrameStore::find(const std::vector<std::string>& anchorIds) const {
  const auto key = anchorSetKey(anchorIds);
  for (const Entry& entry : entries_) {
    if (entry.anchors == key) return entry.settings;
  }
  return std::nullopt;
}

// `key` must already come from anchorSetKey(), and callers turn away an empty one first, as load()
// would skip an entry without anchors. Adding an entry may move the others in memory, so use the
// reference before the next call.
SiteFrameStore::Entry& SiteFrameStore::entryFor(const std::vector<std::string>& key) {
  for (Entry& entry : entries_) {
    if (entry.anchors == key) return entry;
  }
  // The values follow the order of Entry's fields.
  return entries_.emplace_back(Entry{key, std::nullopt, {}, {}, {}});
}

bool SiteFrameStore::write() {
  QJsonArray sites;
  for (const Entry& entry : entries_)
    sites.append(
        toJson(entry.anchors, entry.settings, entry.zones, entry.alignedOn, entry.heights));
  return store_.write(sites);
}

// The entry in memory changes before the file is written. After a failed write find() therefore
// gives the new settings, and the next save of anything tries to write them again.
bool SiteFrameStore::save(const std::vector<std::string>& anchorIds, const SiteSettings& settings,
                          std::vector<LocatedAnchor> alignedOn) {
  const auto key = anchorSetKey(anchorIds);
  if (key.empty()) return false;
  Entry& entry = entryFor(key);
  entry.settings = settings;
  // An empty list means the caller has no layout to give, so the one kept stays.
  if (!alignedOn.empty()) entry.alignedOn = std::move(alignedOn);
  return write();
}

std::vector<LocatedAnchor> SiteFrameStore::findAlignedOn(
    const std::vector<std::string>& anchorIds) const {
  const auto key = anchorSetKey(anchorIds);
  for (const Entry& entry : entries_) {
    if (entry.anchors == key) return entry.alignedOn;
  }
  return {};
}

// The key comes from the layout's own ids, so the layout must hold the installation's full anchor
// set to reach its entry. An empty layout is refused.
bool SiteFrameStore::saveAlignedOn(const std::vector<LocatedAnchor>& layout) {
  std::vector<std::string> ids;
  for (const LocatedAnchor& anchor : layout) ids.push_back(anchor.id);
  const auto key = anchorSetKey(ids);
  if (key.empty()) return false;
  entryFor(key).alignedOn = layout;
  return write();
}

std::vector<Zone> SiteFrameStore::findZones(const std::vector<std::string>& anchorIds) const {
  const auto key = anchorSetKey(anchorIds);
  for (const Entry& entry : entries_) {
    if (entry.anchors == key) return entry.zones;
  }
  return {};
}

// The list replaces the zones kept rather than adding to them; an empty one clears them, and
// toJson() then writes no zones key.
bool SiteFrameStore::saveZones(const std::vector<std::string>& anchorIds, std::vector<Zone> zones) {
  const auto key = anchorSetKey(anchorIds);
  if (key.empty()) return false;
  entryFor(key).zones = std::move(zones);
  return write();
}

// Empty heights may mean an unknown installation as well as one without saved heights.
InstallationHeights SiteFrameStore::findHeights(const std::vector<std::string>& anchorIds) const {
  const auto key = anchorSetKey(anchorIds);
  for (const Entry& entry : entries_) {
    if (entry.anchors == key) return entry.heights;
  }
  return {};
}

// Replaces the heights as a whole, so a caller changing one anchor's height must pass the others
// too.
bool SiteFrameStore::saveHeights(const std::vector<std::string>& anchorIds,
                                 const InstallationHeights& heights) {
  const auto key = anchorSetKey(anchorIds);
  if (key.empty()) return false;
  entryFor(key).heights = heights;
  return write();
}

}  // namespace velk
