#pragma once

#include <optional>
#include <string>

namespace velk {

// An anchor as the survey's parameter line records it: its id and its position in the survey's
// frame, truncated toward zero to the table's distance unit (the line keeps no fraction).
struct RecordedAnchor {
  std::string id;
  double x = 0.0;
  double y = 0.0;
  bool operator==(const RecordedAnchor&) const = default;
};

// The anchor of a parameter line the survey writes into the `params` column ("DID:" id " X : " x
// " Y : " y " Z : ..."); nothing for any other text (event details, a damaged line).
std::optional<RecordedAnchor> parseAnchorLine(const std::string& params);

}  // namespace velk
