#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velk {

// How high the devices of an installation are, in millimetres above the floor: the anchors'
// mounting heights and the tags' carrying heights, one for all of a kind and one per device
// where it differs. Every value is optional: what is not given, the positioning estimates.
struct InstallationHeights {
  std::optional<double> anchorHeightMm;
  std::optional<double> tagHeightMm;
  std::map<std::string, double> anchors;  // by device id
  std::map<std::string, double> tags;

  std::optional<double> anchorHeight(const std::string& id) const;
  std::optional<double> tagHeight(const std::string& id) const;
  bool empty() const { return !anchorHeightMm && !tagHeightMm && anchors.empty() && tags.empty(); }
  bool operator==(const InstallationHeights&) const = default;
};

class HeightsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads {"anchor_height_mm": 2500, "tag_height_mm": 1000, "anchors": {"A10001": 2450},
// "tags": {"B70003": 1400}}, every key optional; a height is a finite number from 0 to 100 000.
// An unknown key, a value of the wrong kind or a height out of range is refused, with a line
// that names it. Throws HeightsFileError.
InstallationHeights parseHeights(std::string_view json);
// The same from a file; the error names the file. Throws HeightsFileError.
InstallationHeights readHeightsFile(const std::filesystem::path& path);
// The heights in the file's own form, keys in the order above and the ids sorted: what a
// session's run records. "{}" for none.
std::string heightsJson(const InstallationHeights& heights);
// One line for a person: "anchors 2500 mm (A10001 2450 mm), tags 1000 mm"; "none given" for none.
std::string heightsText(const InstallationHeights& heights);

}  // namespace velk
