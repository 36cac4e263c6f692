/*
 * Ties --site-frame to the file reader: when the option's value is taken, the file is read at
 * once, and a failure to read it becomes the option's error text.
 */
#include "cli/site_frame_option.h"

namespace velk::cli {

void declareSiteFrameOption(CommandLine& line, std::optional<SiteFrameFile>& frames) {
  line.option(
      "--site-frame", "FILE",
      "the site frames of FILE (the desktop application's site-frames.json, or one frame: "
      "{\"mirrored\": false, \"rotationDegrees\": 90, \"offsetX\": 1200, \"offsetY\": 0, "
      "\"surveyedAnchors\": [{\"id\": \"A1\", \"x\": 0, \"y\": 0}, ...]}): after each survey, the "
      "frame kept for its anchors is applied to the live output's site positions in the "
      "handedness the site was aligned in, and a line on standard error says whether the survey "
      "matched the layout it was aligned on directly or mirrored; the table and the CSV keep the "
      "survey's own frame",
      "a file name", [&frames](const std::string& value) -> std::optional<std::string> {
        // `frames` is captured by reference, so it must outlive the parsing of the command line. A
        // SiteFrameFileError leaves it as it was; other exceptions pass through.
        try {
          frames = readSiteFrameFile(value);
        } catch (const SiteFrameFileError& error) {
          return std::string("--site-frame ") + error.what();
        }
        return std::nullopt;
      });
}

}  // namespace velk::cli
