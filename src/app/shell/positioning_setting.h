#pragma once

#include "core/model/positioning_mode.h"

namespace velk {

// The positioning mode the desktop application starts in, remembered between runs in the
// user's settings (key "positioning/mode"); "specified" until the operator chose another.
PositioningMode rememberedPositioning();
void rememberPositioning(PositioningMode mode);

}  // namespace velk
