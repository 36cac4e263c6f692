#include "app/map/map_notice.h"

#include "app/status/status_text.h"

namespace velk {

std::string mapNotice(bool connected, bool hasLayout, const PipelineStatus& status) {
  using Survey = PipelineStatus::Survey;
  if (hasLayout) {
    if (!status.layoutWarning.empty()) {
      // The layout disagrees with its own ranges: every position drawn on it is suspect. Each
      // pair that disagrees is named, so that the operator can look at those anchors.
      std::string notice = "The " + status.layoutWarning;
      for (const std::string& pair : status.layoutPairWarnings) notice += "\n" + pair;
      return notice + (status.wholeLayoutSurvey
                           ? "\nPress \"survey again\"."
                           : "\nPress \"survey again with the robust survey\" (the whole "
                             "layout at once), or \"survey again\".");
    }
    return connected ? std::string() : "Not connected: the map shows the last positions received.";
  }
  if (!connected) {
    return "Not connected. Choose the receiver on the home screen and press Connect; the anchors "
           "appear here once they are surveyed.";
  }
  switch (status.survey) {
    case Survey::NotArmed:
      return "Waiting for the first frames from the receiver\u2026";
    case Survey::Armed:
      return "Waiting for the anchor survey\u2026 (survey in " +
             std::to_string(secondsUntilSurvey(status)) + " s)";
    case Survey::Running:
      return "Locating the anchors\u2026";
    case Survey::Failed:
      return "The anchor survey failed: " + status.surveyFailure +
             "\nIt starts again with the next frames.";
    case Survey::Located:
      break;
  }
  return "Waiting for the anchor survey\u2026";
}

}  // namespace velk
