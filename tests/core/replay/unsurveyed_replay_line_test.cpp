// The closing line of a replay whose anchor survey never located the anchors.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/replay/replay.h"

namespace velk {
namespace {

// One survey outcome and the closing line it must give; nullopt means that no line is due. The
// name becomes part of the test's name, so it must be unique and free of spaces.
struct LineCase {
  const char* name;
  PipelineStatus::Survey survey;
  int surveysStarted;
  const char* failure;
  std::optional<std::string> line;
};

class UnsurveyedReplayLine : public ::testing::TestWithParam<LineCase> {};

// Comparing the optionals whole keeps a missing line distinct from an empty one.
TEST_P(UnsurveyedReplayLine, SaysWhyNoRowHasAPosition) {
  const LineCase& c = GetParam();
  PipelineStatus status;
  status.survey = c.survey;
  status.surveysStarted = c.surveysStarted;
  status.surveyFailure = c.failure;
  EXPECT_EQ(unsurveyedReplayLine(status), c.line);
}

using Survey = PipelineStatus::Survey;
// Quoted unchanged inside the parentheses of the expected lines, its own prefix included.
constexpr const char* kFewer = "anchor survey ended: fewer than two anchors with ranges";

// The state alone does not choose the wording: Armed with 0 surveys started says none ran, while
// Armed with 3 says none succeeded and quotes the last failure. One start reads "1 run", three
// read "3 runs", and an empty failure drops the "the last:" part.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnsurveyedReplayLine,
    ::testing::Values(
        LineCase{"Located", Survey::Located, 2, "", std::nullopt},
        LineCase{"NoFrame", Survey::NotArmed, 0, "",
                 "no anchor survey ran: the capture holds no frame: no row has a position"},
        LineCase{"ShortCapture", Survey::Armed, 0, "",
                 "no anchor survey ran: the capture ends less than 15 s after its first frame: "
                 "no row has a position"},
        LineCase{"FailedAtTheEnd", Survey::Failed, 1, kFewer,
                 "no anchor survey succeeded (1 run, the last: anchor survey ended: fewer than "
                 "two anchors with ranges): no row has a position"},
        LineCase{"ArmedAgainAtTheEnd", Survey::Armed, 3, kFewer,
                 "no anchor survey succeeded (3 runs, the last: anchor survey ended: fewer than "
                 "two anchors with ranges), and the capture ends before the next is due: no row "
                 "has a position"},
        LineCase{"StillRunning", Survey::Running, 1, "",
                 "no anchor survey succeeded (1 run), and the capture ends while one is running: "
                 "no row has a position"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velk
