#pragma once

#include <optional>
#include <string>

#include "core/output/pipeline_status.h"

namespace velk {

// What the operator is told once the session stopped being written: "Not saving: disk full —
// 42 cycles are safe in FILE". Nothing while every write lands.
std::optional<std::string> notSavingText(const PipelineStatus& status);

}  // namespace velk
