#include "core/survey/anchor_survey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/runtime/diagnostics.h"
#include "core/solver/solver_channel.h"
#include "core/solver/trilateration.h"
#include "core/store/measurement_store.h"
#include "core/store/store_readback.h"
#include "support/packet_builders.h"

namespace velk::testing {
namespace {

constexpr double kDistancePerUnit = 4.617;

// One anchor of a scene: where it really is, and how many anchor-to-anchor rows name it as the
// ranged anchor per peer. The row count sets its share of the pair scores and so its rank in the
// survey.
struct SurveyAnchor {
  std::string id;
  Point2 at;
  int rows = 8;
};

enum class PairData {
  None,       // no row in either direction
  Scattered,  // every row a different value, so the pair never settles
};

struct PairException {
  std::string a;
  std::string b;
  PairData data;
};

struct Scene {
  std::vector<SurveyAnchor> anchors;
  std::vector<PairException> exceptions;  // every other pair has exact ranges both ways

  const SurveyAnchor& anchor(const std::string& id) const {
    return *std::find_if(anchors.begin(), anchors.end(),
                         [&](const SurveyAnchor& a) { return a.id == id; });
  }
  Point2 at(const std::string& id) const { return anchor(id).at; }
  std::optional<PairData> exception(const std::string& a, const std::string& b) const {
    for (const PairException& e : exceptions) {
      if ((e.a == a && e.b == b) || (e.a == b && e.b == a)) return e.data;
    }
    return std::nullopt;
  }
};

std::int64_t rangeBetween(Point2 a, Point2 b) {
  return std::llround(std::hypot(a.x - b.x, a.y - b.y) / kDistancePerUnit);
}

// The distance the survey settles on for an exact pair: its range times the unit.
double settledDistance(const Scene& scene, const std::string& a, const std::string& b) {
  return static_cast<double>(rangeBetween(scene.at(a), scene.at(b))) * kDistancePerUnit;
}

// `p` in the frame with `origin` at (0, 0) and `axis` on the positive x axis, mirrored in y when
// asked.
Point2 inFrame(Point2 p, Point2 origin, Point2 axis, bool mirrored) {
  const double length = std::hypot(axis.x - origin.x, axis.y - origin.y);
  const double ux = (axis.x - origin.x) / length;
  const double uy = (axis.y - origin.y) / length;
  const double dx = p.x - origin.x;
  const double dy = p.y - origin.y;
  const double y = ux * dy - uy * dx;
  return Point2{ux * dx + uy * dy, mirrored ? -y : y};
}

// Whether c lies clockwise of the line from a to b.
bool clockwise(Point2 a, Point2 b, Point2 c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 0.0;
}

// The survey's own frame: anchors[0] at the origin, anchors[1] on +x, anchors[2] above the axis.
Point2 surveyFrame(const Scene& scene, const std::vector<std::string>& order,
                   const std::string& id) {
  const Point2 a = scene.at(order[0]);
  const Point2 b = scene.at(order[1]);
  return inFrame(scene.at(id), a, b, clockwise(a, b, scene.at(order[2])));
}

AdminRecord adminRecord(const std::string& id, int hwId, int k) {
  AdminRecord info;
  info.deviceId = id;
  info.hwId = hwId;
  info.sensorsData.vBat = 3700 + k;
  info.uwb.txPow = 10 + k;
  info.bt.btPower = 2 + k;
  return info;
}

struct ParameterLine {
  std::string id;
  std::int64_t x = 0;
  std::int64_t y = 0;
  int hwId = 0;
  int vBat = 0;
  int txPow = 0;
  int btPower = 0;
};

// Reads an anchor parameter line; nullopt unless the whole line has the stored format.
std::optional<ParameterLine> parseParameterLine(const std::string& line) {
  static const std::regex format(
      R"(DID:([0-9A-F]{6}) X : (-?\d+) Y : (-?\d+) Z : 110 HWID: (\d+) VBAT: (\d+) )"
      R"(UWBPower: (\d+) BTPower: (\d+))");
  std::smatch m;
  if (!std::regex_match(line, m, format)) return std::nullopt;
  return ParameterLine{m[1],
                       std::stoll(m[2]),
                       std::stoll(m[3]),
                       std::stoi(m[4]),
                       std::stoi(m[5]),
                       std::stoi(m[6]),
                       std::stoi(m[7])};
}

class AnchorSurveyTest : public ::testing::Test {
 protected:
  AnchorSurveyTest() { solver.connect(&port); }

  // A fresh table, record list and survey for the next case.
  void reset() {
    survey.reset();
    table = std::make_unique<MeasurementStore>(diagnostics);
    survey = std::make_unique<AnchorSurvey>(*table, *table, diagnostics, solver);
    devices.clear();
    diagnostics.clear();
    port.requests.clear();
  }

  // Stores the anchor-to-anchor rows of the scene and one administration record per anchor.
  // Each row names the ranged anchor in `did` and the measuring peer in `dida2a`.
  void store(const Scene& scene) {
    std::vector<RowValues> rows;
    std::int64_t cycle = 1;
    for (const SurveyAnchor& ranged : scene.anchors) {
      for (const SurveyAnchor& peer : scene.anchors) {
        if (ranged.id == peer.id) continue;
        const std::optional<PairData> data = scene.exception(ranged.id, peer.id);
        if (data == PairData::None) continue;
        for (int r = 0; r < ranged.rows; ++r) {
          const std::int64_t range =
              rangeBetween(ranged.at, peer.at) + (data == PairData::Scattered ? 50 * r : 0);
          RowValues row;
          row.cycleId = cycle++;
          row.did = ranged.id;
          row.dida2a = peer.id;
          row.tof1 = range;
          row.tof2 = range;
          row.tof7 = range;
          row.tof8 = range;
          rows.push_back(row);
        }
      }
    }
    table->insertData(rows);
    for (std::size_t k = 0; k < scene.anchors.size(); ++k) {
      devices.push_back(adminRecord(scene.anchors[k].id, kAnchorHwId, static_cast<int>(k)));
    }
  }

  // Answers what the survey sends to its worker, in order, until it sends nothing more. `forced`
  // may replace the solution of a request.
  using ForcedResult =
      std::function<std::optional<std::vector<double>>(const AnchorPlacementRequest&)>;
  void playWorker(const ForcedResult& forced = {}) {
    // Each request is answered before the next is sent, as the worker answers them.
    for (std::size_t next = 0; next < port.requests.size(); ++next) {
      const auto request = std::get<AnchorPlacementRequest>(port.requests[next]);
      const std::optional<std::vector<double>> result = forced ? forced(request) : std::nullopt;
      AnchorPlacementReply reply;
      reply.answers = request.id;
      reply.result =
          result ? *result : trilaterate(request.anchorDistances, request.anchorPositions);
      reply.end = std::chrono::system_clock::now();
      survey->handleReply(request, reply, devices);
    }
  }

  std::vector<std::optional<std::string>> storedParams() {
    std::vector<std::optional<std::string>> params;
    for (const MeasurementRow& row : StoreReadback::allRows(*table)) params.push_back(row.params);
    return params;
  }

  std::vector<std::string> ranked() const {
    return survey->pairScores() ? survey->pairScores()->anchorsByScore : std::vector<std::string>{};
  }

  // The placed anchor of that id in the survey's own frame; nullopt if not placed.
  std::optional<Point2> placed(const std::string& id) const {
    for (const LocatedAnchor& anchor : survey->placedSoFar())
      if (anchor.id == id) return Point2{anchor.x, anchor.y};
    return std::nullopt;
  }

  CapturedDiagnostics diagnostics;
  RecordingPort port;
  SolverChannel solver;
  std::unique_ptr<MeasurementStore> table = std::make_unique<MeasurementStore>(diagnostics);
  std::vector<AdminRecord> devices;
  std::unique_ptr<AnchorSurvey> survey =
      std::make_unique<AnchorSurvey>(*table, *table, diagnostics, solver);
};

using Ids = std::vector<std::string>;

// The 500 / 400 / 300 triangle scaled so that its sides are whole ranges of 1000, 800 and 600.
Scene scaledTriangle() {
  return Scene{
      {{"0A0002", {0.0, 0.0}, 8}, {"0A0003", {4617.0, 0.0}, 7}, {"0A0001", {2954.88, 2216.16}, 6}},
      {}};
}

TEST_F(AnchorSurveyTest, ScaledTriangleIsFoundAtOnceWithItsDocumentedCoordinates) {
  const Scene scene = scaledTriangle();
  store(scene);
  survey->start(devices);

  ASSERT_EQ(ranked(), (Ids{"0A0002", "0A0003", "0A0001"}));
  EXPECT_EQ(survey->order(), ranked());
  EXPECT_TRUE(diagnostics.contains("FOUND 3rd TRIANGLE"));
  EXPECT_FALSE(diagnostics.contains("breaking loop"));
  EXPECT_TRUE(port.requests.empty()) << "three anchors need no solver";
}

// The triangle in the survey's own frame, read before the survey finishes (a fourth anchor keeps
// it waiting for the solver).
TEST_F(AnchorSurveyTest, ScaledTriangleTakesItsDocumentedCoordinates) {
  Scene scene = scaledTriangle();
  scene.anchors.push_back({"0A0009", {6000.0, 5000.0}, 2});
  store(scene);
  survey->start(devices);
  ASSERT_EQ(survey->order(), (Ids{"0A0002", "0A0003", "0A0001", "0A0009"}));
  ASSERT_EQ(port.requests.size(), 1u);

  const std::vector<LocatedAnchor> triangle = survey->placedSoFar();
  ASSERT_EQ(triangle.size(), 3u);
  EXPECT_EQ(triangle[0], (LocatedAnchor{"0A0002", 0.0001, 0.0001}));
  EXPECT_EQ(triangle[1], (LocatedAnchor{"0A0003", 1000 * kDistancePerUnit, 0.0001}));
  EXPECT_EQ(triangle[2].id, "0A0001");
  // 320 and 240 scaled by 9.234, less what the truncation of the sides takes.
  EXPECT_NEAR(triangle[2].x, 2954.88, 1.0);
  EXPECT_NEAR(triangle[2].y, 2216.16, 1.0);
  // The request to place the fourth carries the triangle's distances to it.
  EXPECT_EQ(port.anchorRequests()[0].anchorIndex, 3);
  EXPECT_EQ(port.anchorRequests()[0].anchorDistances.size(), 3u);
}

// The survey has one placement out at a time and takes only the reply that names it.
TEST_F(AnchorSurveyTest, OnlyTheReplyToTheAwaitedRequestMovesTheSurveyOn) {
  Scene scene = scaledTriangle();
  scene.anchors.push_back({"0A0009", {6000.0, 5000.0}, 2});
  store(scene);
  survey->start(devices);
  ASSERT_EQ(port.requests.size(), 1u);
  const AnchorPlacementRequest asked = port.anchorRequests()[0];
  const std::vector<double> solved = trilaterate(asked.anchorDistances, asked.anchorPositions);
  const auto now = std::chrono::system_clock::now();

  AnchorPlacementRequest neverSent = asked;
  neverSent.id = asked.id + 1;
  struct Case {
    const AnchorPlacementRequest* request;
    RequestId answers;
  };
  for (const Case& c :
       {Case{&neverSent, neverSent.id}, Case{&asked, asked.id + 1}, Case{&neverSent, asked.id}}) {
    diagnostics.clear();
    survey->handleReply(*c.request, AnchorPlacementReply{c.answers, solved, now}, devices);
    EXPECT_EQ(
        diagnostics.lines(),
        (std::vector<std::string>{"anchor reply ignored: the survey is not placing that anchor"}));
    EXPECT_EQ(survey->state(), AnchorSurvey::State::Running);
  }

  survey->handleReply(asked, AnchorPlacementReply{asked.id, solved, now}, devices);
  EXPECT_TRUE(survey->located());
  EXPECT_TRUE(diagnostics.contains("all anchors finished"));
  diagnostics.clear();
  survey->handleReply(asked, AnchorPlacementReply{asked.id, solved, now}, devices);
  EXPECT_TRUE(diagnostics.contains("anchor reply ignored: the survey is not placing that anchor"))
      << "answered already";
}

TEST_F(AnchorSurveyTest, ThreeAnchorsFinishAtOnceWithTheirParameterLines) {
  const Scene scene = scaledTriangle();
  store(scene);
  survey->start(devices);

  EXPECT_TRUE(survey->located());
  EXPECT_TRUE(diagnostics.contains("all anchors finished"));
  EXPECT_TRUE(port.requests.empty());

  // Lowest id at the origin, the next on +x; the triangle is right-angled at 0A0001.
  const std::vector<Point2> expected{{0.0, 0.0}, {3693.6, 0.0}, {0.0, 2770.2}};
  const Ids byId{"0A0001", "0A0002", "0A0003"};
  const auto params = storedParams();
  ASSERT_GE(params.size(), 4u);
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_TRUE(params[k].has_value()) << "row " << k + 1;
    const auto line = parseParameterLine(*params[k]);
    ASSERT_TRUE(line.has_value()) << *params[k];
    EXPECT_EQ(line->id, byId[k]);
    EXPECT_NEAR(static_cast<double>(line->x), expected[k].x, 2.0) << *params[k];
    EXPECT_NEAR(static_cast<double>(line->y), expected[k].y, 2.0) << *params[k];
    // The numbers come from the anchor's own administration record (stored in scene order).
    const auto sceneIndex =
        static_cast<int>(std::find_if(scene.anchors.begin(), scene.anchors.end(),
                                      [&](const SurveyAnchor& a) { return a.id == byId[k]; }) -
                         scene.anchors.begin());
    EXPECT_EQ(line->hwId, 71);
    EXPECT_EQ(line->vBat, 3700 + sceneIndex);
    EXPECT_EQ(line->txPow, 10 + sceneIndex);
    EXPECT_EQ(line->btPower, 2 + sceneIndex);
  }
  EXPECT_FALSE(params[3].has_value()) << "only one line per anchor";
}

// Without a settled distance between the first two anchors there is no base for the layout.
TEST_F(AnchorSurveyTest, UnsettledBasePairEndsTheSurveyWithoutALayout) {
  for (PairData data : {PairData::None, PairData::Scattered}) {
    SCOPED_TRACE(data == PairData::None ? "no rows" : "scattered rows");
    reset();
    store(Scene{{{"0B0001", {0.0, 0.0}, 8},
                 {"0B0002", {6000.0, 0.0}, 7},
                 {"0B0003", {3000.0, 5000.0}, 3},
                 {"0B0004", {6500.0, 5500.0}, 2}},
                {{"0B0001", "0B0002", data}}});
    survey->start(devices);

    ASSERT_EQ(ranked(), (Ids{"0B0001", "0B0002", "0B0003", "0B0004"}));
    EXPECT_TRUE(
        diagnostics.contains("anchor survey ended: no settled distance between 0B0001 and 0B0002"));
    EXPECT_TRUE(survey->placedSoFar().empty());
    EXPECT_TRUE(port.requests.empty());
    EXPECT_FALSE(survey->located());
    EXPECT_EQ(survey->state(), AnchorSurvey::State::Failed);
    EXPECT_EQ(survey->failure(),
              "anchor survey ended: no settled distance between 0B0001 and 0B0002");
    for (const auto& params : storedParams()) EXPECT_FALSE(params.has_value());
  }
}

struct TriangleCase {
  const char* name;
  Scene scene;
  Ids surveyed;  // `anchors` after the triangle search
  const char* outcomeLine;
};

TEST_F(AnchorSurveyTest, TriangleSearchTakesTheRightThirdAnchorWithItsOwnCoordinates) {
  const std::vector<TriangleCase> cases{
      {"first candidate well shaped",
       {{{"A", {0.0, 0.0}, 8},
         {"B", {4617.0, 0.0}, 7},
         {"C", {2954.88, 2216.16}, 6},
         {"D", {5500.0, 4800.0}, 5}},
        {}},
       {"A", "B", "C", "D"},
       "FOUND 3rd TRIANGLE"},
      {"flat candidate moves to the end",
       {{{"A", {0.0, 0.0}, 8},
         {"B", {8000.0, 0.0}, 7},
         {"C", {4000.0, 1500.0}, 6},
         {"D", {4000.0, 6000.0}, 5}},
        {}},
       {"A", "B", "D", "C"},
       "FOUND 3rd TRIANGLE"},
      {"candidate without a pair to a base anchor is not acceptable",
       {{{"A", {0.0, 0.0}, 8},
         {"B", {8000.0, 0.0}, 8},
         {"C", {4000.0, 5000.0}, 7},
         {"D", {3000.0, 7500.0}, 4}},
        {{"B", "C", PairData::None}}},
       {"A", "B", "D", "C"},
       "FOUND 3rd TRIANGLE"},
      // C and D are both flat; E would be well shaped but has no pair with B. Of the complete
      // ones D has the larger smaller ratio (0.37 against C's 0.21, though C's larger ratio is
      // 0.68) and takes index 2 with its own coordinates.
      {"no candidate passes: the best-shaped complete one",
       {{{"A", {0.0, 0.0}, 8},
         {"B", {8000.0, 0.0}, 8},
         {"C", {1500.0, 1400.0}, 5},
         {"D", {4000.0, 1600.0}, 4},
         {"E", {4000.0, 5000.0}, 4}},
        {{"B", "E", PairData::None}}},
       {"A", "B", "D", "C", "E"},
       "breaking loop"},
  };
  for (const TriangleCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    store(c.scene);
    survey->start(devices);

    Ids scoreOrder;
    for (const SurveyAnchor& a : c.scene.anchors) scoreOrder.push_back(a.id);
    ASSERT_EQ(ranked(), scoreOrder);
    EXPECT_EQ(survey->order(), c.surveyed);
    EXPECT_TRUE(diagnostics.contains(c.outcomeLine));

    // Anchors 0, 1 and 2 of the survey in its own frame (a survey that has finished moved them
    // by the first anchor's 0.0001 onto the origin).
    const std::vector<LocatedAnchor> triangle = survey->placedSoFar();
    ASSERT_GE(triangle.size(), 3u);
    EXPECT_EQ(triangle[0].id, c.surveyed[0]);
    EXPECT_NEAR(triangle[0].x, 0.0001, 2e-4);
    EXPECT_NEAR(triangle[0].y, 0.0001, 2e-4);
    EXPECT_EQ(triangle[1].id, c.surveyed[1]);
    EXPECT_NEAR(triangle[1].x, settledDistance(c.scene, c.surveyed[0], c.surveyed[1]), 2e-4);
    EXPECT_NEAR(triangle[1].y, 0.0001, 2e-4);
    EXPECT_EQ(triangle[2].id, c.surveyed[2]);
    const Point2 third = surveyFrame(c.scene, c.surveyed, c.surveyed[2]);
    // Within what the rounding of the ranges and the truncation of the sides allow; any other
    // candidate lies thousands away.
    EXPECT_NEAR(triangle[2].x, third.x, 10.0);
    EXPECT_NEAR(triangle[2].y, third.y, 10.0);
  }
}

TEST_F(AnchorSurveyTest, NoThirdAnchorWithBothBasePairsEndsTheSurvey) {
  store(Scene{{{"A", {0.0, 0.0}, 8},
               {"B", {8000.0, 0.0}, 8},
               {"C", {4000.0, 5000.0}, 3},
               {"D", {3000.0, 7500.0}, 2}},
              {{"B", "C", PairData::None}, {"B", "D", PairData::None}}});
  survey->start(devices);

  ASSERT_EQ(ranked(), (Ids{"A", "B", "C", "D"}));
  EXPECT_TRUE(diagnostics.contains(
      "anchor survey ended: no third anchor with distances to both base anchors"));
  EXPECT_TRUE(survey->placedSoFar().empty());
  EXPECT_TRUE(port.requests.empty());
  EXPECT_FALSE(survey->located());
}

// A request for placing an anchor: its index and the anchors whose distances it carries.
struct ExpectedRequest {
  int anchorIndex;
  Ids from;
};

struct PlacingCase {
  const char* name;
  std::vector<int> rows;  // A..E
  std::vector<PairException> exceptions;
  std::optional<int> forcedIndex;  // the worker answers this index with `forcedResult`
  std::vector<double> forcedResult;
  std::vector<ExpectedRequest> requests;
  Ids rejected;
};

TEST_F(AnchorSurveyTest, FurtherAnchorsArePlacedFromLocatedAnchorsWithSettledPairsOnly) {
  const std::vector<Point2> positions{{0.0, 0.0},       {8000.0, 300.0}, {3500.0, 6500.0},
                                      {8200.0, 6800.0}, {300.0, 4200.0}, {5000.0, 3000.0}};
  const Ids ids{"A", "B", "C", "D", "E", "F"};
  const std::vector<PlacingCase> cases{
      {"index 3 rejected by its reply",
       {8, 7, 6, 5, 4, 3},
       {},
       3,
       {9e4, 9e4, 0.4},
       {{3, {"A", "B", "C"}}, {4, {"A", "B", "C"}}, {5, {"A", "B", "C", "E"}}},
       {"D"}},
      {"index 3 answered with not a number is rejected",
       {8, 7, 6, 5, 4, 3},
       {},
       3,
       {std::nan(""), 1.0, 0.4},
       {{3, {"A", "B", "C"}}, {4, {"A", "B", "C"}}, {5, {"A", "B", "C", "E"}}},
       {"D"}},
      {"index 3 with two known distances is rejected without a request",
       {8, 7, 5, 7, 4, 3},
       {{"D", "A", PairData::None}, {"D", "B", PairData::None}},
       std::nullopt,
       {},
       {{4, {"A", "B", "C"}}, {5, {"A", "B", "C", "E"}}},
       {"D"}},
      {"a located anchor without a pair is left out of the request",
       {8, 8, 6, 5, 5, 3},
       {{"E", "B", PairData::None}},
       std::nullopt,
       {},
       {{3, {"A", "B", "C"}}, {4, {"A", "C", "D"}}, {5, {"A", "B", "C", "D", "E"}}},
       {}},
      {"index 4 with two known distances is rejected and the survey goes on",
       {8, 8, 7, 5, 7, 3},
       {{"E", "B", PairData::None}, {"E", "C", PairData::None}},
       std::nullopt,
       {},
       {{3, {"A", "B", "C"}}, {5, {"A", "B", "C", "D"}}},
       {"E"}},
  };
  for (const PlacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    Scene scene;
    for (std::size_t k = 0; k < ids.size(); ++k)
      scene.anchors.push_back({ids[k], positions[k], c.rows[k]});
    scene.exceptions = c.exceptions;
    store(scene);
    survey->start(devices);
    ASSERT_EQ(ranked(), ids);
    ASSERT_EQ(survey->order(), ids);

    playWorker([&](const AnchorPlacementRequest& request) -> std::optional<std::vector<double>> {
      if (request.anchorIndex == c.forcedIndex) return c.forcedResult;
      return std::nullopt;
    });

    ASSERT_EQ(port.requests.size(), c.requests.size());
    for (std::size_t r = 0; r < c.requests.size(); ++r) {
      const AnchorPlacementRequest sent = port.anchorRequests()[r];
      const ExpectedRequest& expected = c.requests[r];
      SCOPED_TRACE("request for index " + std::to_string(expected.anchorIndex));
      EXPECT_EQ(sent.anchorIndex, expected.anchorIndex);
      EXPECT_EQ(sent.wrongAnchorCount, 0);
      const std::string& placing = ids[static_cast<std::size_t>(expected.anchorIndex)];
      ASSERT_EQ(sent.anchorDistances.size(), expected.from.size());
      ASSERT_EQ(sent.anchorPositions.size(), expected.from.size());
      for (std::size_t j = 0; j < expected.from.size(); ++j) {
        EXPECT_DOUBLE_EQ(sent.anchorDistances[j],
                         settledDistance(scene, placing, expected.from[j]));
        const Point2 at = surveyFrame(scene, ids, expected.from[j]);
        EXPECT_NEAR(sent.anchorPositions[j][0], at.x, 5.0) << expected.from[j];
        EXPECT_NEAR(sent.anchorPositions[j][1], at.y, 5.0) << expected.from[j];
        EXPECT_EQ(sent.anchorPositions[j][2], 0.4);
      }
    }

    EXPECT_EQ(survey->rejected(), c.rejected);
    EXPECT_EQ(diagnostics.contains("WRONG ANCHOR POSITION"), !c.rejected.empty());
    ASSERT_TRUE(survey->located()) << "the survey goes on to its end";
    const SurveyedLayout layout = *survey->layout();
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const std::string& id = ids[k];
      const bool rejected = std::find(c.rejected.begin(), c.rejected.end(), id) != c.rejected.end();
      const SurveyedAnchor* anchor = layout.find(id);
      ASSERT_NE(anchor, nullptr) << id;
      EXPECT_EQ(anchor->located, !rejected) << id;
      if (!rejected) {
        EXPECT_EQ(anchor->surveyIndex, static_cast<int>(k)) << id;
      }
    }
  }
}

// The survey's frame has its first-ranked anchor at the origin; finishing moves the lowest id
// there instead and turns the next id onto the x axis. A rejected anchor keeps (0, 0) of the
// survey's frame and is moved and turned with the rest.
TEST_F(AnchorSurveyTest, FinishingMovesTheLowestIdToTheOriginAndTurnsTheNextOntoTheXAxis) {
  const Ids ids{"0C0003", "0C0001", "0C0002", "0C0004", "0C0005"};  // ranked in this order
  const std::vector<Point2> positions{
      {0.0, 0.0}, {7000.0, 500.0}, {3000.0, 6000.0}, {8000.0, 7000.0}, {1000.0, 4500.0}};
  const std::vector<int> rows{8, 7, 6, 5, 4};
  Scene scene;
  for (std::size_t k = 0; k < ids.size(); ++k)
    scene.anchors.push_back({ids[k], positions[k], rows[k]});
  store(scene);
  survey->start(devices);
  ASSERT_EQ(survey->order(), ids);

  std::vector<LocatedAnchor> beforeFinish;
  playWorker([&](const AnchorPlacementRequest& request) -> std::optional<std::vector<double>> {
    if (request.anchorIndex == 3) return std::vector<double>{9e4, 9e4, 0.4};
    beforeFinish = survey->placedSoFar();
    return std::nullopt;
  });
  ASSERT_TRUE(survey->located());
  EXPECT_EQ(survey->rejected(), (Ids{"0C0004"}));
  ASSERT_EQ(beforeFinish.size(), 3u) << "0C0003, 0C0001 and 0C0002 in the survey frame";

  // The expected final frame, from the survey frame's positions.
  auto at = [&](const std::string& id) {
    for (const LocatedAnchor& a : beforeFinish)
      if (a.id == id) return Point2{a.x, a.y};
    return Point2{0.0, 0.0};  // the rejected anchor
  };
  const Point2 origin = at("0C0001");
  const Point2 axis{at("0C0002").x - origin.x, at("0C0002").y - origin.y};
  const double theta = -std::atan2(axis.y, axis.x);
  auto finalFrame = [&](Point2 p) {
    const double dx = p.x - origin.x;
    const double dy = p.y - origin.y;
    return Point2{dx * std::cos(theta) - dy * std::sin(theta),
                  dx * std::sin(theta) + dy * std::cos(theta)};
  };

  const SurveyedLayout layout = *survey->layout();
  ASSERT_EQ(layout.ids(), (Ids{"0C0001", "0C0002", "0C0003", "0C0004", "0C0005"}));
  EXPECT_EQ(layout.anchors[0].x, 0.0);
  EXPECT_EQ(layout.anchors[0].y, 0.0);
  EXPECT_GT(layout.anchors[1].x, 0.0);
  EXPECT_NEAR(layout.anchors[1].y, 0.0, 1e-9);
  EXPECT_FALSE(layout.anchors[3].located);
  const auto params = storedParams();
  for (std::size_t k = 0; k < layout.anchors.size(); ++k) {
    const SurveyedAnchor& anchor = layout.anchors[k];
    if (anchor.id != "0C0005") {  // placed by the last reply, after the survey frame was read
      const Point2 expected = finalFrame(at(anchor.id));
      EXPECT_NEAR(anchor.x, expected.x, 1e-6) << anchor.id;
      EXPECT_NEAR(anchor.y, expected.y, 1e-6) << anchor.id;
    }
    // One parameter line per anchor, in id order, from its own record.
    ASSERT_TRUE(params[k].has_value()) << anchor.id;
    const auto line = parseParameterLine(*params[k]);
    ASSERT_TRUE(line.has_value()) << *params[k];
    EXPECT_EQ(line->id, anchor.id);
    EXPECT_EQ(line->x, static_cast<std::int64_t>(std::trunc(anchor.x)));
    EXPECT_EQ(line->y, static_cast<std::int64_t>(std::trunc(anchor.y)));
    const auto sceneIndex =
        static_cast<int>(std::find(ids.begin(), ids.end(), anchor.id) - ids.begin());
    EXPECT_EQ(line->vBat, 3700 + sceneIndex);
  }
  const Point2 rejected = finalFrame(Point2{0.0, 0.0});
  EXPECT_GT(std::hypot(rejected.x, rejected.y), 1000.0) << "the scene moves the rejected anchor";
}

// The solver's answer for an anchor may be any mirror image of its place; the one that fits
// the located anchors' distances is taken.
TEST_F(AnchorSurveyTest, MirrorImageOfTheSolutionIsTurnedBack) {
  const Ids ids{"A", "B", "C", "D"};
  const std::vector<Point2> positions{
      {0.0, 0.0}, {8000.0, 300.0}, {3500.0, 6500.0}, {-3000.0, 4000.0}};
  Scene scene;
  for (std::size_t k = 0; k < ids.size(); ++k)
    scene.anchors.push_back({ids[k], positions[k], 8 - static_cast<int>(k)});
  store(scene);
  survey->start(devices);
  ASSERT_EQ(survey->order(), ids);
  std::optional<Point2> exact;
  playWorker([&](const AnchorPlacementRequest& request) -> std::optional<std::vector<double>> {
    std::vector<double> solved = trilaterate(request.anchorDistances, request.anchorPositions);
    exact = Point2{solved[0], solved[1]};
    solved[0] = -solved[0];  // mirrored in x
    return solved;
  });
  ASSERT_TRUE(exact.has_value());
  ASSERT_TRUE(survey->located());
  EXPECT_TRUE(survey->rejected().empty());
  const Point2 truth = surveyFrame(scene, ids, "D");
  EXPECT_NEAR(exact->x, truth.x, 10.0);
  EXPECT_NEAR(exact->y, truth.y, 10.0);
  // In the final frame D lies where the truth does (A lowest id at the origin, B on +x).
  const std::optional<SurveyedLayout> layout = survey->layout();  // a copy: keep it alive
  ASSERT_TRUE(layout.has_value());
  const SurveyedAnchor* d = layout->find("D");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->located);
  const Point2 final = inFrame(scene.at("D"), scene.at("A"), scene.at("B"),
                               clockwise(scene.at("A"), scene.at("B"), scene.at("C")));
  EXPECT_NEAR(d->x, final.x, 10.0);
  EXPECT_NEAR(d->y, final.y, 10.0);
}

struct FullSurveyCase {
  const char* name;
  bool mirrorScene;
  std::vector<int> rows;
  bool mirrorImageFits;  // the survey's first triangle runs clockwise in the truth
};

// Six anchors with exact ranges: the surveyed layout is the true one in the normalised frame,
// or its mirror image in y when the survey's first triangle runs clockwise in the truth.
TEST_F(AnchorSurveyTest, FullSurveyOfSixAnchorsRecoversTheirPositions) {
  const Ids ids{"3F00A1", "3F00B2", "3F00C3", "3F00D4", "3F00E5", "3F00F6"};
  const std::vector<Point2> positions{{0.0, 0.0},       {9000.0, 400.0},  {8600.0, 7200.0},
                                      {-300.0, 6800.0}, {4300.0, 9800.0}, {4100.0, 3300.0}};
  const std::vector<FullSurveyCase> cases{
      {"equal rows", false, {8, 8, 8, 8, 8, 8}, false},
      {"mirrored scene, equal rows", true, {8, 8, 8, 8, 8, 8}, true},
      {"mirrored scene, ranked rows", true, {5, 8, 6, 7, 3, 4}, false},
  };
  for (const FullSurveyCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    Scene scene;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const Point2 p = positions[k];
      scene.anchors.push_back({ids[k], {p.x, c.mirrorScene ? -p.y : p.y}, c.rows[k]});
    }
    store(scene);
    // A tag's record is no anchor and takes no part.
    devices.push_back(adminRecord("7A0001", kTagHwId, 9));
    survey->start(devices);
    const Ids order = survey->order();
    ASSERT_EQ(order.size(), ids.size());
    playWorker();

    ASSERT_TRUE(survey->located());
    EXPECT_TRUE(survey->rejected().empty());
    const SurveyedLayout layout = *survey->layout();
    EXPECT_EQ(port.requests.size(), 3u);

    const bool mirrored = clockwise(scene.at(order[0]), scene.at(order[1]), scene.at(order[2]));
    const auto params = storedParams();
    double sumSquares = 0.0;
    double worst = 0.0;
    double worstOther = 0.0;  // against the other mirror image, which must not fit
    ASSERT_EQ(layout.anchors.size(), ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const SurveyedAnchor& entry = layout.anchors[k];
      const Point2 position{entry.x, entry.y};
      EXPECT_EQ(entry.id, ids[k]) << "sorted by id";
      const Point2 truth = inFrame(scene.at(ids[k]), scene.at(ids[0]), scene.at(ids[1]), mirrored);
      const Point2 other = inFrame(scene.at(ids[k]), scene.at(ids[0]), scene.at(ids[1]), !mirrored);
      const double error = std::hypot(position.x - truth.x, position.y - truth.y);
      sumSquares += error * error;
      worst = std::max(worst, error);
      worstOther = std::max(worstOther, std::hypot(position.x - other.x, position.y - other.y));

      ASSERT_TRUE(params[k].has_value());
      const auto line = parseParameterLine(*params[k]);
      ASSERT_TRUE(line.has_value()) << *params[k];
      EXPECT_EQ(line->id, ids[k]);
      EXPECT_EQ(line->x, static_cast<std::int64_t>(std::trunc(position.x)));
      EXPECT_EQ(line->y, static_cast<std::int64_t>(std::trunc(position.y)));
    }
    const double rms = std::sqrt(sumSquares / static_cast<double>(ids.size()));
    std::cout << "[ survey ] " << c.name << ": " << (mirrored ? "mirror image" : "true image")
              << " fits, RMS " << rms << " worst " << worst << " (other image worst " << worstOther
              << ")\n";
    EXPECT_LT(worst, 10.0);
    EXPECT_GT(worstOther, 1000.0);
    EXPECT_EQ(layout.anchors[0].x, 0.0);
    EXPECT_EQ(layout.anchors[0].y, 0.0);
    EXPECT_GT(layout.anchors[1].x, 0.0);
    EXPECT_NEAR(layout.anchors[1].y, 0.0, 1e-9);
  }
}

}  // namespace
}  // namespace velk::testing
