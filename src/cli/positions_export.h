#pragma once

#include <string>
#include <vector>

namespace velk::cli {

// `velk-cli export SESSION --positions OUT ...`: the tracks as rows of time, tag and position.
int runPositionsExport(const std::vector<std::string>& args);

// Whether an export's arguments ask for the positions rather than the table.
bool asksForPositions(const std::vector<std::string>& args);

}  // namespace velk::cli
