/*
 * Keeps the heights in force for one installation, which is identified by the key of its anchor
 * set. They are the heights saved in the store under that key, overlaid by those given for this
 * run. A survey or an edit that changes them replaces heights_, hands them to use_ and then
 * notifies the listeners; they are saved once the key is known. The key is also remembered in the
 * app settings, so that the next run starts with that installation's heights.
 */
#include "app/map/installation_heights_keeper.h"

#include <QStringList>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/shell/app_settings.h"

namespace velk {
namespace {

constexpr const char* kInstallationKey = "heights/installation";

// Tag heights are left out: the answer of surveyed() depends on the anchors' alone.
bool sameAnchors(const InstallationHeights& a, const InstallationHeights& b) {
  return a.anchorHeightMm == b.anchorHeightMm && a.anchors == b.anchors;
}

// What was given keeps only the keys it had, each as `edited` has it now.
void followEdits(InstallationHeights& given, const InstallationHeights& edited) {
  // given_ overlays the saved heights again at each survey, so a stale value here would undo an
  // edit. With A given as 2500 and edited to 2600, given_ takes 2600; an edited B that was never
  // given is not added.
  if (given.anchorHeightMm) given.anchorHeightMm = edited.anchorHeightMm;
  if (given.tagHeightMm) given.tagHeightMm = edited.tagHeightMm;
  auto follow = [](std::map<std::string, double>& own, const std::map<std::string, double>& now) {
    // Cleared ids go first, since at() below throws for a missing one.
    std::erase_if(own, [&](const auto& entry) { return !now.contains(entry.first); });
    for (auto& [id, mm] : own) mm = now.at(id);
  };
  follow(given.anchors, edited.anchors);
  follow(given.tags, edited.tags);
}

}  // namespace

// An empty outer optional means refused, an empty inner one no height: blank text gives the
// latter, " 2500 " gives 2500, and "25mm" is refused because strtod stops before its end.
std::optional<std::optional<double>> heightFromText(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::optional<double>();
  const std::string trimmed = text.substr(first, text.find_last_not_of(' ') - first + 1);
  char* end = nullptr;
  const double mm = std::strtod(trimmed.c_str(), &end);
  if (end == trimmed.c_str() || *end != '\0' || !std::isfinite(mm) || mm < 0 || mm > 100000)
    return std::nullopt;
  return std::optional<double>(mm);
}

std::string heightText(std::optional<double> mm) {
  if (!mm) return {};
  char text[32];
  // Drops trailing zeros, so 2500 shows as "2500" and 2500.5 keeps its fraction.
  std::snprintf(text, sizeof text, "%.10g", *mm);
  return text;
}

// Only what `over` has replaces or adds; a height missing there never clears one in `under`.
InstallationHeights overlayHeights(InstallationHeights under, const InstallationHeights& over) {
  if (over.anchorHeightMm) under.anchorHeightMm = over.anchorHeightMm;
  if (over.tagHeightMm) under.tagHeightMm = over.tagHeightMm;
  for (const auto& [id, mm] : over.anchors) under.anchors[id] = mm;
  for (const auto& [id, mm] : over.tags) under.tags[id] = mm;
  return under;
}

InstallationHeightsKeeper::InstallationHeightsKeeper(SiteFrameStore& store,
                                                     InstallationHeights given, Use use)
    : store_(store), given_(std::move(given)), use_(std::move(use)) {
  installation_ = anchorSetKey(rememberedInstallation());
  heights_ = overlayHeights(
      installation_.empty() ? InstallationHeights{} : store_.findHeights(installation_), given_);
  use_(heights_);
}

std::vector<std::string> InstallationHeightsKeeper::rememberedInstallation() {
  std::vector<std::string> ids;
  for (const QString& id : appSettings().value(QLatin1String(kInstallationKey)).toStringList())
    if (!id.isEmpty()) ids.push_back(id.toStdString());
  return ids;
}

void InstallationHeightsKeeper::rememberInstallation(const std::vector<std::string>& anchorIds) {
  QStringList ids;
  for (const std::string& id : anchorSetKey(anchorIds)) ids << QString::fromStdString(id);
  QSettings stored = appSettings();
  stored.setValue(QLatin1String(kInstallationKey), ids);
  stored.sync();
}

bool InstallationHeightsKeeper::surveyed(const std::vector<std::string>& anchorIds) {
  const std::vector<std::string> key = anchorSetKey(anchorIds);
  if (key.empty()) return false;
  if (key != rememberedInstallation()) rememberInstallation(key);
  // Compared before installation_ is overwritten, as the return value needs the old key.
  const bool sameInstallation = key == installation_;
  installation_ = key;
  // Heights given for this run (or edited before the survey) belong to the installation now.
  const InstallationHeights saved = store_.findHeights(key);
  const InstallationHeights merged = overlayHeights(saved, given_);
  if (merged != saved) store_.saveHeights(key, merged);
  // installation_ has already moved on, so later edits are saved under the new key even when the
  // heights are equal.
  if (merged == heights_) return false;
  const bool anchorsChanged = !sameAnchors(merged, heights_);
  heights_ = merged;
  use_(heights_);
  notifyListeners();
  // True only when another installation's key brought different anchor heights; a repeated survey
  // of the same anchors returns false.
  return anchorsChanged && !sameInstallation;
}

void InstallationHeightsKeeper::change(const std::function<void(InstallationHeights&)>& edit) {
  InstallationHeights next = heights_;
  // Works on a copy so that an edit without effect is neither saved nor announced. The edit may
  // run a second time on given_, so it must set values rather than adjust them.
  edit(next);
  if (next == heights_) return;
  heights_ = next;
  if (installation_.empty()) {
    // Not yet surveyed: the edit waits, as a given height does, for the installation to be known.
    edit(given_);
  } else {
    store_.saveHeights(installation_, heights_);
    // An edit replaces what the command line gave for the rest of the run (another
    // installation surveyed later keeps its own).
    followEdits(given_, heights_);
  }
  use_(heights_);
  notifyListeners();
}

void InstallationHeightsKeeper::setAnchorHeight(const std::string& anchorId,
                                                std::optional<double> mm) {
  change([&](InstallationHeights& h) {
    if (mm) {
      h.anchors[anchorId] = *mm;
    } else {
      // Not given is a missing key rather than zero, because 0 is an accepted height.
      h.anchors.erase(anchorId);
    }
  });
}

void InstallationHeightsKeeper::setTagHeight(const std::string& tagId, std::optional<double> mm) {
  change([&](InstallationHeights& h) {
    if (mm) {
      h.tags[tagId] = *mm;
    } else {
      h.tags.erase(tagId);
    }
  });
}

void InstallationHeightsKeeper::setCommonAnchorHeight(std::optional<double> mm) {
  change([&](InstallationHeights& h) { h.anchorHeightMm = mm; });
}

void InstallationHeightsKeeper::setCommonTagHeight(std::optional<double> mm) {
  change([&](InstallationHeights& h) { h.tagHeightMm = mm; });
}

}  // namespace velk
