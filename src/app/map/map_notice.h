#pragma once

#include <string>

#include "core/model/pipeline_status.h"

namespace velk {

// The explanation the map shows over itself: why it is empty, or that what it shows is old.
// Empty when the map speaks for itself.
std::string mapNotice(bool connected, bool hasLayout, const PipelineStatus& status);

}  // namespace velk
