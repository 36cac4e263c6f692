/*
 * Turns the settled anchor pairs into a table of text cells and formats that table as plain text
 * or as rich text. buildMatrixGrid() fixes the order of the anchors and fills one cell per known
 * pair, with fixedDecimals() writing the distances and deviations. The meaning of a value in a
 * cell depends only on its position, so the builder and matrixCellLines() must agree on the order.
 */
#include "app/pages/matrix_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velk {

// Halves are decided on the exact stored value: 2.5 with no decimals gives "3" and 0.25 with one
// gives "0.3", but 0.15 with one gives "0.1", as its double lies just below 0.15. `decimals` must
// not be negative.
std::string fixedDecimals(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // The exact decimal expansion of the double (every binary fraction has a finite one, at most
  // 1074 digits after the point), rounded by hand so that halves go away from zero.
  std::vector<char> text(1100 + 330);
  std::snprintf(text.data(), text.size(), "%.1074f", std::abs(value));
  std::string digits(text.data());
  const std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string fraction = digits.substr(point + 1, static_cast<std::size_t>(decimals));
  const bool roundUp = digits[point + 1 + static_cast<std::size_t>(decimals)] >= '5';
  std::string kept = whole + fraction;
  if (roundUp) {
    int i = static_cast<int>(kept.size()) - 1;
    // Carries through trailing nines. For 9.96 with one decimal, "99" becomes "00" and then "100",
    // which splits into "10.0".
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
      kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  const std::size_t wholeSize = kept.size() - static_cast<std::size_t>(decimals);
  // The sign survives rounding to zero: -0.3 with no decimals gives "-0".
  std::string result = std::signbit(value) ? "-" : "";
  result += kept.substr(0, wholeSize);
  if (decimals > 0) result += "." + kept.substr(wholeSize);
  return result;
}

MatrixGrid buildMatrixGrid(SortedAnchorsResult& result, DiagnosticOutput& diagnostics) {
  // Sorts the caller's list in place; the sorted order sets both the rows and the columns.
  std::sort(result.pairedAnchors.begin(), result.pairedAnchors.end());
  MatrixGrid grid;
  grid.matrixAnchors = result.pairedAnchors;
  const auto& anchors = grid.matrixAnchors;
  const std::size_t n = anchors.size();
  // Column 0 holds the anchor's id, so the column for anchor j is j + 1. Cells without a settled
  // pair, the diagonal among them, keep "0.0".
  grid.matrixRows.assign(n, MatrixRow(n + 1, MatrixCell{"0.0"}));
  for (std::size_t i = 0; i < n; ++i) grid.matrixRows[i][0] = MatrixCell{anchors[i]};

  auto indexOf = [&](const std::string& id) -> std::ptrdiff_t {
    auto it = std::find(anchors.begin(), anchors.end(), id);
    return it == anchors.end() ? -1 : it - anchors.begin();
  };
  for (const auto& [pairText, entry] : result.settledPairs) {
    const std::size_t dash = pairText.find('-');
    std::string lo = dash == std::string::npos ? pairText : pairText.substr(0, dash);
    std::string hi = dash == std::string::npos ? std::string() : pairText.substr(dash + 1);
    // With the smaller id first, a pair lands above the diagonal however it was written. For
    // anchors A, B and C, "C-A" goes to row 0, column 3. A text without a dash leaves one id
    // empty, and the pair is reported below unless an anchor has an empty id.
    if (hi < lo) std::swap(lo, hi);
    const std::ptrdiff_t i = indexOf(lo);
    const std::ptrdiff_t j = indexOf(hi);
    if (i < 0 || j < 0) {
      diagnostics.writeLine("distance matrix: pair " + pairText +
                            " is not a pair of listed anchors");
      continue;
    }
    grid.matrixRows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j) + 1] = MatrixCell{
        fixedDecimals(entry.avgDist, 0),
        std::to_string(entry.rejectedA + entry.rejectedB),
        fixedDecimals(entry.deviation, 1),
        std::to_string(entry.rejected),
        std::to_string(std::min<std::size_t>(entry.validAnchors.size(), 2)),
    };
  }
  return grid;
}

std::string matrixGridText(const MatrixGrid& grid) {
  auto join = [](const auto& items, auto&& format) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) text += ", ";
      text += format(items[i]);
    }
    return text + "]";
  };
  // Three nested lists: a grid with the single anchor A reads "[[[A], [0.0]]]".
  return join(grid.matrixRows, [&](const MatrixRow& row) {
    return join(row, [&](const MatrixCell& cell) {
      return join(cell, [](const std::string& text) { return text; });
    });
  });
}

MatrixCellLines matrixCellLines(const MatrixCell& cell) {
  // Cells hold one text or five. Missing ones count as empty, so a one-text cell gets a second
  // line of eight spaces.
  auto text = [&](std::size_t i) { return i < cell.size() ? cell[i] : std::string(); };
  MatrixCellLines lines{text(0), ""};
  for (std::size_t i = 1; i < 5; ++i) lines.second += text(i) + "  ";
  return lines;
}

namespace {
// Works character by character, so the "&" of an inserted entity is not escaped again.
std::string escapeHtml(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case ' ':
        // Rich text collapses runs of spaces; the two-space separators must stay.
        escaped += "&nbsp;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}
}  // namespace

std::string matrixCellRichText(const MatrixCell& cell) {
  const MatrixCellLines lines = matrixCellLines(cell);
  return "<span style=\"color:#000000; font-size:15px;\">" + escapeHtml(lines.first) +
         "</span><br><span style=\"color:#607D8B; font-size:12px;\">" + escapeHtml(lines.second) +
         "</span>";
}

}  // namespace velk
