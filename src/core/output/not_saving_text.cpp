/*
 * Turns the pipeline's status into one warning sentence, or nothing while no write stop is noted.
 */
#include "core/output/not_saving_text.h"

namespace velk {

std::optional<std::string> notSavingText(const PipelineStatus& status,
                                         const std::optional<std::string>& safeIn) {
  if (status.notSaving.empty()) return std::nullopt;
  // 0 gives "no cycle is", 1 "1 cycle is", 42 "42 cycles are".
  const std::string cycles = status.cyclesSafe == 0
                                 ? std::string("no cycle is")
                                 : std::to_string(status.cyclesSafe) +
                                       (status.cyclesSafe == 1 ? " cycle is" : " cycles are");
  // The caller's place wins even when a session file is known.
  const std::string where =
      safeIn ? *safeIn : (status.sessionFile.empty() ? "the table" : status.sessionFile);
  return "Not saving: " + status.notSaving + " \u2014 " + cycles + " safe in " + where;
}

}  // namespace velk
