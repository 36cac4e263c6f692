#pragma once

#include <optional>

#include "cli/command_line.h"
#include "core/site/site_frame_file.h"

namespace velk::cli {

// Declares --site-frame FILE (the desktop application's site-frames.json, or one frame in the
// form of one of its entries); the file read lands in `frames`.
void declareSiteFrameOption(CommandLine& line, std::optional<SiteFrameFile>& frames);

}  // namespace velk::cli
