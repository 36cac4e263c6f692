#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/model/positioning_mode.h"
#include "core/output/mqtt_options.h"
#include "core/site/installation_heights.h"
#include "core/zones/zone_set.h"

namespace velk {

// The longest trail the map shows, in seconds ("trail" on the map, --trail).
inline constexpr int kLongestTrailSeconds = 600;

// What the command line asks of the desktop application. Without options it behaves as the
// operator's tool always has: real serial ports only, nothing recorded.
struct AppOptions {
  bool demo = false;  // --demo: list the simulated receiver among the ports
  // --demo-anchors N, --demo-tags N: the simulated installation's size (each implies --demo)
  int demoAnchors = 6;
  int demoTags = 3;
  std::optional<std::string> recordFile;  // --record FILE: save every chunk as a timed capture
  bool overwrite = false;                 // --overwrite: --record may replace an existing file
  // --session FILE: the session file that keeps the table; by default a new one per run
  std::optional<std::string> sessionFile;
  // --log FILE: where the diagnostic lines go ("-": the terminal); by default velk/velk.log in
  // the user's state directory
  std::optional<std::string> logFile;
  // --log-level trace: the log also gets the trace lines (one per smoothing visit to a tag)
  bool trace = false;
  bool help = false;     // --help
  bool version = false;  // --version
  // --port NAME: the receiver's port, opened by its path (any tty: a pseudo-terminal, an adapter
  // without a USB serial number); remembered for the next run
  std::optional<std::string> port;
  // --connect: connect to the port (--port, else the remembered one) as soon as the app starts
  bool connect = false;
  // --play FILE, or FILE alone: a session file or a recording to play instead of a live run
  std::optional<std::string> playFile;
  std::optional<double> playAtSeconds;  // --at SECONDS: where the playback starts
  // Unlisted, for scripted runs (benchmarks): --autoplay SPEED starts playing at that speed
  // (1, 2, 5, 10, 20, or 0 for the fastest).
  std::optional<int> autoplaySpeed;
  std::string openPage = "home";    // --open PAGE: home, map or matrix
  bool openPageGiven = false;       // --open was given (else the page of the last run opens)
  std::optional<int> trailSeconds;  // --trail SECONDS: the map's trail
  // --zones FILE: the zones to watch (JSON, in the survey's or the site frame), in place of those
  // saved for the installation
  std::optional<std::string> zonesFile;
  // --positioning MODE: specified or robust, for this run and remembered for the next; absent:
  // the mode remembered from before
  std::optional<PositioningMode> positioning;
  // --heights FILE, --anchor-height MM, --tag-height MM: the devices' heights for the robust
  // mode, as `velk-cli replay` takes them (the common heights standing before the file's); used
  // for this run and saved with the installation once it is surveyed
  std::optional<std::string> heightsFile;
  InstallationHeights heights;
  // --watch mqtt://HOST[:PORT]/PREFIX: a live view of every station publishing under PREFIX
  // (default velk) on that broker, instead of a receiver of its own; --mqtt-ca and
  // --mqtt-credentials apply to it
  std::optional<std::string> watchUrl;
  // --mqtt URL and its companions, as given; checked when the application starts, where a bad
  // one is a message on screen rather than a refusal to start.
  MqttOptionText mqtt;
  // Unlisted options for scripted runs (screenshots, record-and-replay checks):
  bool autoconnectDemo = false;  // --autoconnect-demo: scan and connect to the demo port
  std::optional<std::string> screenshotFile;  // --screenshot FILE
  double screenshotAfterSeconds = 30.0;       // --after SECONDS
  // --export-after SECONDS: then "Close port", "to CSV" once the solver has answered, and quit.
  std::optional<double> exportAfterSeconds;
};

// The options, or one line saying what is wrong with the command line.
std::variant<AppOptions, std::string> parseAppOptions(const std::vector<std::string>& args);

std::string appUsage();

// The route of a page name of --open.
std::string routeOfPage(const std::string& page);

// What stops the app before it starts with these options: a --record file that exists without
// --overwrite (a capture is never replaced unasked). One line, or nothing.
std::optional<std::string> recordTargetProblem(const AppOptions& options);

// The zones of --zones, read and checked; nothing without --zones; one line saying what is
// wrong with the file otherwise ("--zones FILE: ...").
std::variant<std::optional<ZoneSet>, std::string> zonesOfOptions(const AppOptions& options);

// A new session file for a run started at `start` (local time, to the second) in `directory`:
// "YYYYMMDD_HHMMSS.velk", with "_2", "_3", … when a run in the same second took the name.
std::string newSessionFileName(const std::string& directory, int year, int month, int day, int hour,
                               int minute, int second);

}  // namespace velk
