/*
 * Reads saved site frames from JSON and picks the one for a given set of anchors.
 * readSiteFrameFile loads the text, parseSiteFrames turns it into SavedSiteFrame values through
 * parseEntry, and siteFrameFor searches the result. Anchor ids are brought into one sorted form
 * both on reading and on lookup, and the comparison relies on that. An unusable entry in the list
 * is counted and passed over, but a document that yields no entry at all is an error.
 */
#include "core/site/site_frame_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>

namespace velk {
namespace {

using Json = nlohmann::json;

// A missing key, a value of another type (such as the text "12") and a number that is not finite
// all give nothing, so callers have one case to test.
std::optional<double> finiteNumber(const Json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Sorting comes first because unique drops only neighbouring duplicates: A2, A1, A2 becomes A1,
// A2. The order also serves the binary search in parseEntry.
std::vector<std::string> sortedIds(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// One entry as the application reads it; none for one it skips.
std::optional<SavedSiteFrame> parseEntry(const Json& entry, bool anchorsOptional) {
  if (!entry.is_object()) return std::nullopt;
  SavedSiteFrame saved;
  if (const auto ids = entry.find("anchors"); ids != entry.end() && ids->is_array()) {
    for (const Json& id : *ids)
      if (id.is_string()) saved.anchors.push_back(id.get<std::string>());
  }
  saved.anchors = sortedIds(std::move(saved.anchors));
  // Checked after ids that are not text were dropped, so a list holding only such values counts as
  // empty too.
  if (saved.anchors.empty() && !anchorsOptional) return std::nullopt;
  const auto rotation = finiteNumber(entry, "rotationDegrees");
  const auto offsetX = finiteNumber(entry, "offsetX");
  const auto offsetY = finiteNumber(entry, "offsetY");
  // Any one of these keys, even with an unusable value, means that a frame was intended. Then all
  // three must be finite numbers, or the whole entry is dropped; "mirrored" alone does not count.
  const bool framed =
      entry.contains("rotationDegrees") || entry.contains("offsetX") || entry.contains("offsetY");
  if (framed) {
    if (!rotation || !offsetX || !offsetY) return std::nullopt;
    const auto mirrored = entry.find("mirrored");
    // A "mirrored" that is absent or not a boolean counts as false. The file holds degrees and the
    // frame radians: 90 becomes about 1.5708.
    saved.frame =
        SiteFrame{mirrored != entry.end() && mirrored->is_boolean() && mirrored->get<bool>(),
                  *rotation * std::numbers::pi / 180.0, *offsetX, *offsetY};
  }
  if (const auto surveyed = entry.find("surveyedAnchors");
      surveyed != entry.end() && surveyed->is_array()) {
    for (const Json& anchor : *surveyed) {
      if (!anchor.is_object() || !anchor.contains("id") || !anchor["id"].is_string()) continue;
      const auto x = finiteNumber(anchor, "x");
      const auto y = finiteNumber(anchor, "y");
      const std::string id = anchor["id"].get<std::string>();
      // Without an anchor list any id is accepted; otherwise only ids from the list are.
      const bool ofTheSet = saved.anchors.empty() ||
                            std::binary_search(saved.anchors.begin(), saved.anchors.end(), id);
      const bool again = std::any_of(saved.alignedOn.begin(), saved.alignedOn.end(),
                                     [&](const LocatedAnchor& a) { return a.id == id; });
      // For a repeated id the first usable position stays. An anchor that lacks a coordinate is
      // left out by itself and the entry goes on.
      if (x && y && ofTheSet && !again) saved.alignedOn.push_back({id, *x, *y});
    }
  }
  if (const auto plan = entry.find("floorPlan"); plan != entry.end() && plan->is_object()) {
    const auto image = plan->find("image");
    const auto scale = finiteNumber(*plan, "mmPerPixel");
    const auto originX = finiteNumber(*plan, "originX");
    const auto originY = finiteNumber(*plan, "originY");
    // An incomplete plan is dropped alone; the rest of the entry is kept.
    if (image != plan->end() && image->is_string() && scale && *scale > 0 && originX && originY)
      saved.floorPlan = SavedFloorPlan{image->get<std::string>(), *scale, *originX, *originY};
  }
  // A floor plan by itself does not make an entry usable.
  if (!saved.frame && saved.alignedOn.empty()) return std::nullopt;
  return saved;
}

}  // namespace

SiteFrameFile parseSiteFrames(std::string_view json) {
  Json document;
  try {
    document = Json::parse(json);
  } catch (const Json::exception& error) {
    throw SiteFrameFileError(std::string("is not JSON: ") + error.what());
  }
  if (!document.is_object()) throw SiteFrameFileError("is not a JSON object");
  SiteFrameFile file;
  // The presence of "sites" decides the form. Without it the document itself is read as one entry,
  // which may leave out its anchors.
  if (const auto sites = document.find("sites"); sites != document.end()) {
    if (!sites->is_array()) throw SiteFrameFileError("\"sites\" is not a list");
    for (const Json& entry : *sites) {
      if (auto saved = parseEntry(entry, false)) {
        file.sites.push_back(std::move(*saved));
      } else {
        ++file.skipped;
      }
    }
  } else if (auto saved = parseEntry(document, true)) {
    file.sites.push_back(std::move(*saved));
  }
  // Also reached for an empty "sites" list, so a returned file holds at least one entry.
  if (file.sites.empty())
    throw SiteFrameFileError(
        "holds no site frame (an entry needs rotationDegrees, offsetX and offsetY, or "
        "surveyedAnchors)");
  return file;
}

SiteFrameFile readSiteFrameFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SiteFrameFileError(path.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return parseSiteFrames(text.str());
  } catch (const SiteFrameFileError& error) {
    throw SiteFrameFileError(path.string() + ": " + error.what());
  }
}

// The result points into `file` and is valid only while that file's list lives unchanged.
const SavedSiteFrame* siteFrameFor(const SiteFrameFile& file, std::vector<std::string> anchorIds) {
  const std::vector<std::string> key = sortedIds(std::move(anchorIds));
  const SavedSiteFrame* anyLayout = nullptr;
  for (const SavedSiteFrame& saved : file.sites) {
    // The whole set must match: an entry for A1 and A2 does not serve A1, A2 and A3. An entry for
    // any layout is only remembered, the first one found, since an exact match may still follow.
    if (saved.anchors == key) return &saved;
    if (saved.anchors.empty() && anyLayout == nullptr) anyLayout = &saved;
  }
  return anyLayout;
}

}  // namespace velk
