#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/model/positioning_mode.h"
#include "core/output/mqtt_options.h"
#include "core/site/installation_heights.h"
#include "core/site/site_frame_file.h"
#include "core/store/session_retention.h"
#include "core/zones/zone_set.h"

namespace velk::cli {

// What `velk-cli run` was asked to do.
struct RunRequest {
  std::string port;     // --port: a path; empty with --demo or --capture
  std::string capture;  // --capture: a timed capture played as the receiver
  bool demo = false;
  int demoAnchors = 6;
  int demoTags = 3;
  std::string sessionPath;  // --session FILE
  std::string sessionsDir;  // --sessions DIR (or the default folder when neither is given)
  SessionRetention retention;
  PositioningMode positioning = PositioningMode::Specified;
  // --heights FILE, --anchor-height MM, --tag-height MM: for the robust mode, recorded in every
  // session the run writes.
  InstallationHeights heights;
  std::vector<Zone> zones;                  // --zones FILE, in the survey's frame
  std::optional<SiteFrameFile> siteFrames;  // --site-frame FILE
  // --zones FILE in the site frame (with --site-frame): taken into each survey's frame.
  std::vector<Zone> siteZones;
  bool zonesInSiteFrame = false;
  // --station NAME: recorded in every session the run writes and, with --mqtt, named in the live
  // output (then also in liveOutput.station). Empty: none.
  std::string station;
  MqttOptionText liveOutput;
  std::optional<std::int64_t> forMicros;  // --for SECONDS
  // --rotate-hours H: with --sessions, a new session this often (none: one session per run).
  std::optional<std::int64_t> rotateMicros = std::int64_t{3'600'000'000};
};

// The request, or the exit status once --help or a usage error has been written.
std::variant<RunRequest, int> readRunCommandLine(const std::vector<std::string>& args);

// Where sessions go when neither --session nor --sessions is given: the desktop app's folder,
// $XDG_DATA_HOME/velk/sessions (~/.local/share/velk/sessions). Empty when neither is set.
std::string defaultSessionsDirectory();

}  // namespace velk::cli
