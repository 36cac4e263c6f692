#include "app/app_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace velk {
namespace {

// A count of the demo's installation: whole decimal digits within [low, high].
bool parseCount(const std::string& text, int low, int high, int& count) {
  if (text.empty() || text.size() > 3) return false;
  int parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
  }
  if (parsed < low || parsed > high) return false;
  count = parsed;
  return true;
}

}  // namespace

std::variant<AppOptions, std::string> parseAppOptions(const std::vector<std::string>& args) {
  AppOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--demo-anchors" || arg == "--demo-tags") {
      // A layout needs three anchors; one ranging packet per anchor fits in a cycle's 16
      // periods, and 32 tag entries in one ranging frame.
      const bool anchors = arg == "--demo-anchors";
      const int low = anchors ? 3 : 0;
      const int high = anchors ? 16 : 32;
      const auto count = value();
      if (!count ||
          !parseCount(*count, low, high, anchors ? options.demoAnchors : options.demoTags)) {
        return arg + " needs a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + (count ? ", not '" + *count + "'" : std::string());
      }
      options.demo = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--record") {
      options.recordFile = value();
      if (!options.recordFile) return "--record needs a file name";
    } else if (arg == "--zones") {
      options.zonesFile = value();
      if (!options.zonesFile) return "--zones needs a file name";
    } else if (arg == "--open") {
      const auto page = value();
      if (!page) return "--open needs a page: home, map or matrix";
      if (*page != "home" && *page != "map" && *page != "matrix") {
        return "--open needs a page: home, map or matrix, not '" + *page + "'";
      }
      options.openPage = *page;
      options.openPageGiven = true;
    } else if (arg == "--trail") {
      const auto seconds = value();
      int parsed = 0;
      if (!seconds || !parseCount(*seconds, 0, kLongestTrailSeconds, parsed)) {
        return "--trail needs a whole number of seconds from 0 to " +
               std::to_string(kLongestTrailSeconds) +
               (seconds ? ", not '" + *seconds + "'" : std::string());
      }
      options.trailSeconds = parsed;
    } else if (arg == "--positioning") {
      const auto mode = value();
      if (!mode) return "--positioning needs specified or robust";
      options.positioning = parsePositioningMode(*mode);
      if (!options.positioning)
        return "--positioning needs specified or robust, not '" + *mode + "'";
    } else if (arg == "--overwrite") {
      options.overwrite = true;
    } else if (arg == "--session") {
      options.sessionFile = value();
      if (!options.sessionFile) return "--session needs a file name";
    } else if (arg == "--log") {
      options.logFile = value();
      if (!options.logFile || options.logFile->empty()) {
        return "--log needs a file name, or - for the terminal";
      }
    } else if (arg == "--log-level") {
      const auto level = value();
      if (!level || (*level != "info" && *level != "trace")) {
        return "--log-level needs a level: info (the default) or trace" +
               (level ? ", not '" + *level + "'" : std::string());
      }
      options.trace = *level == "trace";
    } else if (arg == "--autoconnect-demo") {
      options.demo = true;
      options.autoconnectDemo = true;
    } else if (arg == "--screenshot") {
      options.screenshotFile = value();
      if (!options.screenshotFile) return "--screenshot needs a file name";
    } else if (arg == "--autoplay") {
      const auto speed = value();
      if (!speed || (*speed != "0" && *speed != "1" && *speed != "2" && *speed != "5" &&
                     *speed != "10" && *speed != "20")) {
        return "--autoplay needs a speed: 1, 2, 5, 10, 20 or 0 (the fastest)";
      }
      options.autoplaySpeed = std::stoi(*speed);
    } else if (arg == "--play") {
      options.playFile = value();
      if (!options.playFile) return "--play needs a session file or a recording";
    } else if (arg == "--after" || arg == "--export-after" || arg == "--at") {
      const auto seconds = value();
      if (!seconds) return arg + " needs a number of seconds";
      char* end = nullptr;
      const double parsed = std::strtod(seconds->c_str(), &end);
      if (end == seconds->c_str() || *end != '\0' || !std::isfinite(parsed) || parsed < 0) {
        return arg + " needs a number of seconds, not '" + *seconds + "'";
      }
      if (arg == "--at") {
        options.playAtSeconds = parsed;
      } else if (arg == "--after") {
        options.screenshotAfterSeconds = parsed;
      } else {
        options.exportAfterSeconds = parsed;
      }
    } else {
      std::string error;
      switch (takeMqttOption(args, i, options.mqtt, error)) {
        case MqttOptionMatch::Taken:
          break;
        case MqttOptionMatch::MissingValue:
          return error;
        case MqttOptionMatch::NotMqtt:
          return "unknown option '" + arg + "'";
      }
    }
  }
  if ((options.playAtSeconds || options.autoplaySpeed) && !options.playFile) {
    return options.playAtSeconds ? "--at needs --play" : "--autoplay needs --play";
  }
  if (options.playFile && options.recordFile) return "--play and --record do not go together";
  if (options.playFile && options.zonesFile) return "--play and --zones do not go together";
  return options;
}

std::string appUsage() {
  return "usage: velk [--demo [--demo-anchors N] [--demo-tags N]] [--session FILE]\n"
         "            [--record FILE [--overwrite]] [--open PAGE] [--trail SECONDS]\n"
         "            [--zones FILE] [--log FILE] [--log-level LEVEL] [--positioning MODE]\n"
         "            [--mqtt URL ...] [--help] [--version]\n"
         "       velk --play FILE [--at SECONDS] [--open PAGE]\n"
         "\n"
         "  --demo         list a simulated receiver, \"velk-demo\", among the serial ports; it\n"
         "                 plays an endless simulated installation in real time\n"
         "  --demo-anchors N, --demo-tags N\n"
         "                 the simulated installation's anchors (3 to 16, default 6) and tags\n"
         "                 (0 to 32, default 3); either implies --demo\n"
         "  --record FILE  save every chunk received from the port, with its arrival time, as a\n"
         "                 timed capture that \"velk-cli replay\" plays back; an existing FILE\n"
         "                 is refused\n"
         "  --overwrite    let --record replace an existing FILE\n"
         "  --session FILE keep the measurement table in the session file FILE (a new one is\n"
         "                 made, an existing session is continued); by default a new file per\n"
         "                 run in the sessions folder of the app's data directory. The file\n"
         "                 stays when the app closes: \"velk-cli export FILE --csv OUT\" writes\n"
         "                 its CSV\n"
         "  --open PAGE    start on a page: home (the default), map or matrix\n"
         "  --trail SECONDS\n"
         "                 how many seconds of each tag's past positions the map shows (0 to\n"
         "                 600, default 10); \"trail\" on the map changes it\n"
         "  --zones FILE   watch the zones of FILE instead of those drawn on the map for the\n"
         "                 installation: each tag's smoothed track entering and leaving them is\n"
         "                 shown, kept in the session file and published. FILE is JSON, as for\n"
         "                 \"velk-cli replay --zones\": {\"frame\": \"survey\" | \"site\", "
         "\"zones\":\n"
         "                 [{\"name\": \"bay 1\", \"polygon\": [[x_mm, y_mm], ...]}]}\n"
         "  --log FILE     write the diagnostic lines to FILE (appended to), or to the terminal\n"
         "                 with \"--log -\"; by default to velk/velk.log in the state directory\n"
         "                 ($XDG_STATE_HOME, or ~/.local/state). Past 64 MiB the file becomes\n"
         "                 FILE.1 and a new one starts. \"log\" on the status bar opens it\n"
         "  --log-level LEVEL\n"
         "                 info (the default) or trace, which also writes a line per visit of\n"
         "                 the track smoothing to a tag (\"FIL_X length = N\"), millions per\n"
         "                 minute in a large installation\n"
         "  --play FILE    play a session file, or a recording (processed into a new session\n"
         "                 file beside it first), on the map and Home with a timeline\n"
         "  --at SECONDS   with --play: start that many seconds into the session\n"
         "  --positioning MODE\n"
         "                 specified (the default) or robust: robust surveys the whole layout\n"
         "                 at once, discounts ranges that read long (walls, bodies) and tracks\n"
         "                 each tag with a motion filter. Remembered for later runs, as is the\n"
         "                 choice on the status bar\n"
         "  --help         show this text\n"
         "  --version      say the version and the commit it was built from\n"
         "\n"
         "Live output (also set with \"output\" on Home):\n" +
         mqttOptionsHelp();
}

std::string routeOfPage(const std::string& page) {
  return page == "home" ? "/" : "/" + page;
}

std::variant<std::optional<ZoneSet>, std::string> zonesOfOptions(const AppOptions& options) {
  if (!options.zonesFile) return std::optional<ZoneSet>();
  try {
    return std::optional<ZoneSet>(readZoneFile(*options.zonesFile));
  } catch (const ZoneFileError& error) {
    return std::string("--zones ") + error.what();
  }
}

std::optional<std::string> recordTargetProblem(const AppOptions& options) {
  if (!options.recordFile || options.overwrite) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::exists(*options.recordFile, ec)) return std::nullopt;
  return "--record " + *options.recordFile +
         " already exists; give --overwrite to replace it, or choose another file";
}

std::string newSessionFileName(const std::string& directory, int year, int month, int day, int hour,
                               int minute, int second) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", year, month, day, hour, minute,
                second);
  const std::filesystem::path dir(directory);
  std::filesystem::path candidate = dir / (std::string(stamp) + ".velk");
  std::error_code ec;
  for (int suffix = 2; std::filesystem::exists(candidate, ec); ++suffix)
    candidate = dir / (std::string(stamp) + "_" + std::to_string(suffix) + ".velk");
  return candidate.string();
}

}  // namespace velk
