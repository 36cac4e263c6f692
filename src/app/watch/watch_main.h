#pragma once

#include "app/app_options.h"
#include "core/watch/watch_address.h"

namespace velk {

// `velk --watch URL`: the live view of a broker's stations at `address` (resolved from the
// options before the application starts, so that a bad URL is refused without a display), until
// its window is closed.
int runWatch(const AppOptions& options, const WatchAddress& address);

}  // namespace velk
