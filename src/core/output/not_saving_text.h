#pragma once

#include <optional>
#include <string>

#include "core/model/pipeline_status.h"

namespace velk {

// What the operator is told once the session stopped being written: "Not saving: disk full —
// 42 cycles are safe in FILE". `safeIn` names where they are safe when that is not the session
// file (a temporary session's cycles are safe in the CSV, once it is written); "no cycle is safe
// in FILE" when none is (a session whose file was removed). Nothing while every write lands.
std::optional<std::string> notSavingText(const PipelineStatus& status,
                                         const std::optional<std::string>& safeIn = {});

}  // namespace velk
