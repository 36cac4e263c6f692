#pragma once

namespace velk {

// The project's version as the build configures it ("0.1.0"), for what leaves the application.
const char* velkVersion();

}  // namespace velk
