/*
 * Checks how survey results for anchor pairs become a square grid of texts, and how one cell's
 * texts become display lines and rich text. A fixture holds three anchors and two settled pairs;
 * buildMatrixGrid turns them into rows of string lists, and matrixGridText flattens those into one
 * line. The build sorts the result it is given, so comparisons between two builds run on copies.
 */
#include "app/pages/matrix_grid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velk {
namespace {

SettledPair settled(double avgDist, std::int64_t rejectedA, std::int64_t rejectedB,
                    double deviation, std::int64_t rejected, std::vector<std::string> valid) {
  SettledPair pair;
  pair.avgDist = avgDist;
  pair.rejectedA = rejectedA;
  pair.rejectedB = rejectedB;
  pair.deviation = deviation;
  pair.rejected = rejected;
  pair.validAnchors = std::move(valid);
  return pair;
}

// Ties are judged on the double's exact value. 2.25 is exact in binary and goes to 2.3, where
// half-to-even would give 2.2; 0.15 is stored below the half and goes down. A negative that rounds
// to zero keeps its sign.
TEST(FixedDecimals, RoundsTheExactValueWithHalvesAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  for (const Case& c : {
           Case{812.6, 0, "813"},
           Case{2.25, 1, "2.3"},
           Case{-2.25, 1, "-2.3"},
           Case{0.5, 0, "1"},
           Case{-0.5, 0, "-1"},
           Case{2.5, 0, "3"},
           Case{1.5, 0, "2"},
           Case{0.15, 1, "0.1"},  // 0.1499999... as a double
           Case{2.35, 1, "2.4"},  // 2.3500000000000000888...
           Case{9.96, 1, "10.0"},
           Case{99.5, 0, "100"},
           Case{0.0, 1, "0.0"},
           Case{0.0, 0, "0"},
           Case{-0.04, 1, "-0.0"},
           Case{123456789.0, 0, "123456789"},
           Case{1e20, 0, "100000000000000000000"},
           Case{0.949, 1, "0.9"},
       }) {
    EXPECT_EQ(fixedDecimals(c.value, c.decimals), c.text) << c.value << " @" << c.decimals;
  }
  // Values without digits come back as words, whatever number of decimals is asked for.
  EXPECT_EQ(fixedDecimals(std::nan(""), 1), "NaN");
  EXPECT_EQ(fixedDecimals(INFINITY, 0), "Infinity");
  EXPECT_EQ(fixedDecimals(-INFINITY, 1), "-Infinity");
}

struct ThreeAnchors : ::testing::Test {
  CapturedDiagnostics diagnostics;
  SortedAnchorsResult result;
  void SetUp() override {
    // The ids are out of order and the second key has its higher id first, so a build that relied
    // on either order would misplace cells.
    result.pairedAnchors = {"B2", "A1", "C3"};
    result.settledPairs.set("A1-B2", settled(812.6, 40, 38, 2.25, 87, {"A1", "B2", "C3"}));
    result.settledPairs.set("C3-A1", settled(1500.4, 10, 11, 0.04, 60, {"A1"}));
  }
};

TEST_F(ThreeAnchors, GridOfTheExample) {
  const MatrixGrid grid = buildMatrixGrid(result, diagnostics);
  EXPECT_EQ(result.pairedAnchors, (std::vector<std::string>{"A1", "B2", "C3"}));  // sorted in place
  EXPECT_EQ(grid.matrixAnchors, (std::vector<std::string>{"A1", "B2", "C3"}));
  // A row is its anchor's id, then one cell per anchor. Only cells above the diagonal carry
  // figures; B2 with C3 has no result and stays 0.0. For A1-B2, 812.6 gives 813, 40 + 38 gives 78
  // and 2.25 gives 2.3. The last figure is 2 although three valid anchors are listed, as C3 is not
  // in the pair.
  const std::vector<MatrixRow> expected = {
      {{"A1"}, {"0.0"}, {"813", "78", "2.3", "87", "2"}, {"1500", "21", "0.0", "60", "1"}},
      {{"B2"}, {"0.0"}, {"0.0"}, {"0.0"}},
      {{"C3"}, {"0.0"}, {"0.0"}, {"0.0"}},
  };
  EXPECT_EQ(grid.matrixRows, expected);
  EXPECT_TRUE(diagnostics.lines().empty());
  EXPECT_EQ(matrixGridText(grid),
            "[[[A1], [0.0], [813, 78, 2.3, 87, 2], [1500, 21, 0.0, 60, 1]], "
            "[[B2], [0.0], [0.0], [0.0]], [[C3], [0.0], [0.0], [0.0]]]");
}

TEST_F(ThreeAnchors, APairWrittenHighIdFirstLandsInTheSameCell) {
  SortedAnchorsResult reversed = result;
  // Without the clear, the fixture's A1-B2 entry would fill the cell and hide a lost B2-A1.
  reversed.settledPairs.clear();
  reversed.settledPairs.set("B2-A1", settled(812.6, 40, 38, 2.25, 87, {"A1", "B2", "C3"}));
  SortedAnchorsResult forward = result;
  forward.settledPairs.clear();
  forward.settledPairs.set("A1-B2", settled(812.6, 40, 38, 2.25, 87, {"A1", "B2", "C3"}));
  EXPECT_EQ(buildMatrixGrid(reversed, diagnostics), buildMatrixGrid(forward, diagnostics));
  EXPECT_EQ(buildMatrixGrid(reversed, diagnostics).matrixRows[0][2],
            (MatrixCell{"813", "78", "2.3", "87", "2"}));
}

TEST_F(ThreeAnchors, PairsOutsideTheAnchorListAreLeftOutWithALine) {
  // Z9 is not a listed anchor and "nodash" does not split into two ids; each costs one diagnostics
  // line, and the good pairs keep their cells.
  result.settledPairs.set("A1-Z9", settled(1, 1, 1, 1, 1, {}));
  result.settledPairs.set("nodash", settled(1, 1, 1, 1, 1, {}));
  const MatrixGrid grid = buildMatrixGrid(result, diagnostics);
  EXPECT_EQ(grid.matrixRows[0][2], (MatrixCell{"813", "78", "2.3", "87", "2"}));
  EXPECT_EQ(diagnostics.lines().size(), 2u);
}

TEST(MatrixGrid, AnEmptyResultGivesAnEmptyGrid) {
  CapturedDiagnostics diagnostics;
  SortedAnchorsResult empty;
  const MatrixGrid grid = buildMatrixGrid(empty, diagnostics);
  EXPECT_TRUE(grid.matrixRows.empty());
  EXPECT_TRUE(grid.matrixAnchors.empty());
  EXPECT_EQ(matrixGridText(grid), "[]");
}

TEST(MatrixCellText, TwoLinesWithTwoSpacesAfterEachFigure) {
  const MatrixCellLines lines = matrixCellLines({"813", "78", "2.3", "87", "2"});
  EXPECT_EQ(lines.first, "813");
  // The gap follows the last figure too, so a cell with only its first text still yields four
  // gaps, eight spaces.
  EXPECT_EQ(lines.second, "78  2.3  87  2  ");
  // Missing texts count as empty.
  EXPECT_EQ(matrixCellLines({"0.0"}).second, "        ");
  // HTML collapses runs of plain spaces, so the gaps have to be non-breaking ones here.
  const std::string rich = matrixCellRichText({"813", "78", "2.3", "87", "2"});
  EXPECT_NE(rich.find("color:#000000; font-size:15px;\">813</span><br>"), std::string::npos)
      << rich;
  EXPECT_NE(rich.find("font-size:12px;\">78&nbsp;&nbsp;2.3&nbsp;&nbsp;87&nbsp;&nbsp;2&nbsp;&nbsp;"),
            std::string::npos)
      << rich;
}

}  // namespace
}  // namespace velk
