#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk {

// How long after the frame that arms it the anchor survey starts.
inline constexpr std::int64_t kSurveyDelayMicros = 15'000'000;

// Figures for the operator's status bar, read from the pipeline as a value.
struct PipelineStatus {
  enum class Survey {
    NotArmed,  // no frame yet
    Armed,     // due at surveyDueMicros (again, after a failed survey or when asked to)
    Running,   // anchors are being placed
    Located,   // locatedAnchors anchors located
    Failed,    // surveyFailure says why; armed again by the next frame
  };
  Survey survey = Survey::NotArmed;
  std::int64_t surveyDueMicros = 0;
  int locatedAnchors = 0;
  int surveysStarted = 0;  // surveys run so far, the one running included
  // Failed: the diagnostic line that ended the survey. Armed: the line that ended the failed
  // survey this arming follows (empty for the first arming and for the operator's).
  std::string surveyFailure;
  std::int64_t framesPassed = 0;
  std::int64_t rowsStored = 0;
  std::int64_t nowMicros = 0;
  // Set once the session stopped being written (the storage refused a write): why, in words
  // ("disk full"), and SQLite's own line. Empty while every write lands.
  std::string notSaving;
  std::string notSavingDetail;
  std::int64_t cyclesSafe = 0;  // cycles committed to the session (or the memory table)
  std::string sessionFile;      // empty for a table in memory
  // The stages the run positions with ("specified" or "robust").
  std::string positioningMode = "specified";
  // The located layout checked against every anchor pair's measured distance: the worst pair's
  // disagreement (mm), and when it is beyond what ranging noise explains, the anchor to blame
  // and the operator's line about it (empty while the layout agrees, or none is located).
  double layoutWorstMm = 0.0;
  std::string layoutSuspectAnchor;
  std::string layoutWarning;
  // Every anchor pair the layout misses by more than ranging noise explains, one line each.
  std::vector<std::string> layoutPairWarnings;
  // The survey lays out the whole layout at once (the robust mode's, or asked for by the
  // operator), rather than anchor by anchor from a first triangle.
  bool wholeLayoutSurvey = false;
  // What the positioning estimated for want of facts, one line each ("tag B70001 is carried
  // about 1500 mm below the anchors (estimated from its ranges)").
  std::vector<std::string> estimates;
};

}  // namespace velk
