/*
 * Turns a JSON document of device heights into a checked InstallationHeights, and that back into
 * JSON or into a line for a person. Reading is strict: readHeightsFile hands the whole text to
 * parseHeights, which passes the heights through heightOf and stops at the first key or value it
 * rejects. Both writers print their numbers with mmText, so a height looks the same in either. A
 * lookup by device prefers the device's own height and falls back to the common one of its kind.
 */
#include "core/site/installation_heights.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace velk {
namespace {

using Json = nlohmann::json;

constexpr double kHighestMm = 100000.0;  // 100 m: no building is taller

// Messages start without a subject, as in "is not a JSON object", so that readHeightsFile can put
// the path in front of them.
[[noreturn]] void refuse(const std::string& why) {
  throw HeightsFileError(why);
}

double heightOf(const Json& value, const std::string& where) {
  if (!value.is_number()) refuse(where + " is not a number of millimetres");
  const double mm = value.get<double>();
  // Both ends are allowed: 0 and 100000 pass, -1 and 100000.5 are refused.
  if (!std::isfinite(mm) || mm < 0.0 || mm > kHighestMm)
    refuse(where + " must be between 0 and 100000 mm");
  return mm;
}

std::map<std::string, double> perDevice(const Json& value, const std::string& key) {
  if (!value.is_object()) refuse("\"" + key + "\" is not an object of device ids and heights");
  std::map<std::string, double> heights;
  for (const auto& [id, height] : value.items()) {
    if (id.empty()) refuse("\"" + key + "\" names a device with an empty id");
    // The label carries the key and the id, so a refusal reads: "anchors" A10001 must be between 0
    // and 100000 mm.
    heights[id] = heightOf(height, "\"" + key + "\" " + id);
  }
  return heights;
}

// Whole millimetres print without a fraction, as a person writes them; others with what
// digits they need to read back the same.
std::string mmText(double mm) {
  // 2500.0 gives "2500"; 2450.5 differs from its rounded value and goes through the JSON library,
  // giving "2450.5".
  if (mm == std::round(mm)) return std::to_string(static_cast<long long>(mm));
  return Json(mm).dump();
}

}  // namespace

// With a common height of 2500 and an own height of 2450 for A10001, that id gives 2450 and
// another id 2500. Without a common height the other id gets nothing.
std::optional<double> InstallationHeights::anchorHeight(const std::string& id) const {
  if (auto it = anchors.find(id); it != anchors.end()) return it->second;
  return anchorHeightMm;
}

std::optional<double> InstallationHeights::tagHeight(const std::string& id) const {
  if (auto it = tags.find(id); it != tags.end()) return it->second;
  return tagHeightMm;
}

InstallationHeights parseHeights(std::string_view json) {
  Json document;
  try {
    document = Json::parse(json);
  } catch (const Json::parse_error& error) {
    refuse(std::string("is not JSON: ") + error.what());
  }
  if (!document.is_object()) refuse("is not a JSON object");
  InstallationHeights heights;
  for (const auto& [key, value] : document.items()) {
    if (key == "anchor_height_mm") {
      heights.anchorHeightMm = heightOf(value, "\"anchor_height_mm\"");
    } else if (key == "tag_height_mm") {
      heights.tagHeightMm = heightOf(value, "\"tag_height_mm\"");
    } else if (key == "anchors") {
      heights.anchors = perDevice(value, key);
    } else if (key == "tags") {
      heights.tags = perDevice(value, key);
    } else {
      // Refused rather than passed over: a misspelled key would otherwise leave its height unset
      // without notice.
      refuse("has an unknown key \"" + key +
             "\" (known: anchor_height_mm, tag_height_mm, anchors, tags)");
    }
  }
  return heights;
}

InstallationHeights readHeightsFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Thrown outside the try below, whose handler would put the path in front a second time.
  if (!in) throw HeightsFileError(path.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return parseHeights(text.str());
  } catch (const HeightsFileError& error) {
    throw HeightsFileError(path.string() + ": " + error.what());
  }
}

std::string heightsJson(const InstallationHeights& heights) {
  std::string out = "{";
  auto add = [&out](const std::string& key, const std::string& value) {
    // Text beyond the opening brace means that a key was already written, so a comma comes first.
    out += (out.size() > 1 ? ", \"" : "\"") + key + "\": " + value;
  };
  auto perDeviceJson = [](const std::map<std::string, double>& own) {
    std::string text = "{";
    // Ids are free text and go through the JSON library, which quotes and escapes them. The map's
    // order sorts them.
    for (const auto& [id, mm] : own)
      text += (text.size() > 1 ? ", " : "") + Json(id).dump() + ": " + mmText(mm);
    return text + "}";
  };
  if (heights.anchorHeightMm) add("anchor_height_mm", mmText(*heights.anchorHeightMm));
  if (heights.tagHeightMm) add("tag_height_mm", mmText(*heights.tagHeightMm));
  if (!heights.anchors.empty()) add("anchors", perDeviceJson(heights.anchors));
  if (!heights.tags.empty()) add("tags", perDeviceJson(heights.tags));
  return out + "}";
}

std::string heightsText(const InstallationHeights& heights) {
  if (heights.empty()) return "none given";
  auto kind = [](const char* name, const std::optional<double>& common,
                 const std::map<std::string, double>& own) {
    std::string text = name;
    // Own heights are listed even without a common one: "anchors not given (A10001 2450 mm)".
    text += common ? " " + mmText(*common) + " mm" : " not given";
    if (!own.empty()) {
      text += " (";
      bool first = true;
      for (const auto& [id, mm] : own) {
        text += (first ? "" : ", ") + id + " " + mmText(mm) + " mm";
        first = false;
      }
      text += ")";
    }
    return text;
  };
  return kind("anchors", heights.anchorHeightMm, heights.anchors) + ", " +
         kind("tags", heights.tagHeightMm, heights.tags);
}

}  // namespace velk
