#pragma once

#include "app/app_options.h"

namespace velk {

// `velk --watch URL`: the live view of a broker's stations, until its window is closed.
int runWatch(const AppOptions& options);

}  // namespace velk
