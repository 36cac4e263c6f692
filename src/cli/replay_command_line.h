#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/diagnostic_choice.h"
#include "core/output/mqtt_options.h"
#include "core/replay/replay.h"
#include "core/site/site_frame_file.h"

namespace velk::cli {

// What `velk-cli replay`'s command line asks for.
struct ReplayRequest {
  std::string capturePath;
  std::string csvPath;
  std::string sessionPath;  // empty: a temporary session beside the CSV
  bool overwrite = false;
  std::string timingPath;  // empty: no timing file
  bool trace = false;
  DiagnosticChoice diagnostics;  // -q, -v, --log
  ReplayOptions options;         // chunk, baud, positioning mode, zones
  MqttOptionText liveOutput;
  std::optional<SiteFrameFile> siteFrames;  // --site-frame FILE
  // --zones FILE in the site frame (with --site-frame): taken into each survey's frame.
  std::vector<Zone> siteZones;
  bool zonesInSiteFrame = false;
};

// Reads the command line: the request, or the exit status once --help or a usage error has been
// written.
std::variant<ReplayRequest, int> readReplayCommandLine(const std::vector<std::string>& args);

}  // namespace velk::cli
