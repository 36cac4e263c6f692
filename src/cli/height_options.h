#pragma once

#include <optional>

#include "cli/command_line.h"
#include "core/site/installation_heights.h"

namespace velk::cli {

// --heights FILE, --anchor-height MM and --tag-height MM, as replay and run take them: the
// devices' heights for the robust mode.
class HeightOptions {
 public:
  // Declares the three options on `line`.
  void declare(CommandLine& line);
  // The heights given: the file's, the common heights of the command line standing before its
  // own, whichever came first. None given: empty.
  InstallationHeights heights() const;

 private:
  InstallationHeights file_;
  std::optional<double> anchorHeightMm_;
  std::optional<double> tagHeightMm_;
};

}  // namespace velk::cli
