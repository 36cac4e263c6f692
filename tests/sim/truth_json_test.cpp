/*
 * Checks the number formatting and the truth document that TruthJsonWriter builds from a simulated
 * run. A helper drains a stream, passes its cycle truths to the writer and returns the text, which
 * the tests search for exact fragments. Spacing and line breaks are therefore part of what is
 * pinned down.
 */
#include "sim/truth_json.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "sim/scene_stream.h"

namespace velk::sim {
namespace {

TEST(FormatFixed, RoundsHalfAwayFromZeroWithoutExponentOrNegativeZero) {
  // 12.25 and 2.5 are exact ties in binary, where rounding half to even would give 12.2 and 2. The
  // value -0.04 rounds to zero and has to lose its sign.
  const std::vector<std::tuple<double, int, std::string>> cases = {
      {0.0, 1, "0.0"},        {-0.04, 1, "0.0"},
      {-0.05, 1, "-0.1"},     {12.25, 1, "12.3"},
      {1e7, 1, "10000000.0"}, {-1234.5678, 3, "-1234.568"},
      {4.617, 3, "4.617"},    {0.000001, 6, "0.000001"},
      {2.5, 0, "3"},          {123456789.0, 0, "123456789"},
  };
  for (const auto& [value, decimals, text] : cases) {
    EXPECT_EQ(formatFixed(value, decimals), text) << value;
  }
  EXPECT_THROW(formatFixed(std::nan(""), 1), std::invalid_argument);
}

std::string truthOf(const SceneConfig& config, std::int64_t cycles) {
  SceneStream stream(config, cycles);
  std::ostringstream out;
  TruthJsonWriter writer(out, stream.scene());
  // The chunks are dropped; draining is needed because the stream produces its truth as it
  // advances.
  while (stream.next()) {
  }
  for (const CycleTruth& cycle : stream.takeTruth()) writer.addCycle(cycle);
  writer.finish();
  return out.str();
}

TEST(TruthJson, HoldsTheAnchorsInBothFramesAndEachTagsPeriods) {
  SceneConfig config;
  config.anchorCount = 3;
  config.tagCount = 1;
  config.roomWidthMm = 10000;
  config.roomDepthMm = 10000;
  config.seed = 3;
  // No impacts, so the empty list expected at the end of the document is certain.
  config.impactRate = 0;
  const std::string json = truthOf(config, 2);
  // The fixed spots of the first three anchors at 4 %/7 %, 62 %/93 % and 96 %/10 % of the room;
  // the first is the lowest id and sits at the origin of the normalised frame.
  EXPECT_NE(json.find("{\"id\": \"A10001\", \"placed\": {\"x\": 400.0, \"y\": 700.0, \"z\": "
                      "1100.0}, \"normalised\": {\"x\": 0.0, \"y\": 0.0}}"),
            std::string::npos)
      << json.substr(0, 800);
  // The second lowest id lies on the positive x axis, at its distance from the first.
  const double d = std::hypot(6200.0 - 400.0, 9300.0 - 700.0);
  EXPECT_NE(json.find("\"A10002\", \"placed\": {\"x\": 6200.0, \"y\": 9300.0, \"z\": 1100.0}, "
                      "\"normalised\": {\"x\": " +
                      formatFixed(d, 1) + ", \"y\": 0.0}}"),
            std::string::npos);
  EXPECT_NE(json.find("\"tags\": [\n    {\"id\": \"B70001\", \"heightMm\": 1100.0}\n  ]"),
            std::string::npos);
  EXPECT_NE(json.find("{\"index\": 1, \"cycleId\": 2, \"periodUs\": [80000, 85000, 90000, "),
            std::string::npos);
  EXPECT_NE(json.find("\"impacts\": []}\n  ]\n}\n"), std::string::npos);
  // Searching backwards from position 0 can match only there, so this tests how the document
  // begins.
  EXPECT_EQ(json.rfind("{\n  \"format\": \"velk-sim-truth\",\n  \"version\": 1,", 0), 0u);
}

TEST(TruthJson, AnEmptyRunIsStillADocument) {
  EXPECT_NE(truthOf(SceneConfig{}, 0).find("\"cycles\": []\n}\n"), std::string::npos);
}

}  // namespace
}  // namespace velk::sim
