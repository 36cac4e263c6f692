#pragma once

#include <string>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/survey/survey_result.h"

namespace velk {

// A cell holds up to five texts: distance, consistent-value count, standard deviation, percentage
// and the number of valid anchors. Unfilled cells hold "0.0"; a row's first cell is its label.
using MatrixCell = std::vector<std::string>;
using MatrixRow = std::vector<MatrixCell>;

struct MatrixGrid {
  std::vector<MatrixRow> matrixRows;
  std::vector<std::string> matrixAnchors;  // the column anchors, ascending
  bool operator==(const MatrixGrid&) const = default;
};

// `value` with exactly `decimals` digits after the point, rounded to nearest on the exact binary
// value with halves away from zero; "NaN", "Infinity" and "-Infinity" for such values.
std::string fixedDecimals(double value, int decimals);

// The anchor distance matrix of a survey result. Sorts result.pairedAnchors ascending in place (the
// only change it makes). A pair text that does not name two anchors of the list is left out with
// one diagnostic line.
MatrixGrid buildMatrixGrid(SortedAnchorsResult& result, DiagnosticOutput& diagnostics);

// The grid as one line, nested lists in brackets: [[[A1], [0.0], [813, 78, 2.3, 87, 2]], ...].
std::string matrixGridText(const MatrixGrid& grid);

// A cell's two lines: the first text, then the second to fifth each followed by two spaces.
// Missing texts count as empty.
struct MatrixCellLines {
  std::string first;
  std::string second;
};
MatrixCellLines matrixCellLines(const MatrixCell& cell);

// The cell as rich text: the first line in black at font size 15, then a line break, then the
// second line in blue grey at font size 12.
std::string matrixCellRichText(const MatrixCell& cell);

}  // namespace velk
