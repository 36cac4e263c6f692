#include "app/app_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace velk {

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
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--record") {
      options.recordFile = value();
      if (!options.recordFile) return "--record needs a file name";
    } else if (arg == "--open") {
      const auto page = value();
      if (!page) return "--open needs a page: home, map or matrix";
      if (*page != "home" && *page != "map" && *page != "matrix") {
        return "--open needs a page: home, map or matrix, not '" + *page + "'";
      }
      options.openPage = *page;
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
    } else if (arg == "--autoconnect-demo") {
      options.demo = true;
      options.autoconnectDemo = true;
    } else if (arg == "--screenshot") {
      options.screenshotFile = value();
      if (!options.screenshotFile) return "--screenshot needs a file name";
    } else if (arg == "--after" || arg == "--export-after") {
      const auto seconds = value();
      if (!seconds) return arg + " needs a number of seconds";
      char* end = nullptr;
      const double parsed = std::strtod(seconds->c_str(), &end);
      if (end == seconds->c_str() || *end != '\0' || !std::isfinite(parsed) || parsed < 0) {
        return arg + " needs a number of seconds, not '" + *seconds + "'";
      }
      if (arg == "--after") {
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
  return options;
}

std::string appUsage() {
  return "usage: velk [--demo] [--session FILE] [--record FILE [--overwrite]] [--open PAGE]\n"
         "            [--log FILE] [--positioning MODE] [--mqtt URL ...] [--help] [--version]\n"
         "\n"
         "  --demo         list a simulated receiver, \"velk-demo\", among the serial ports; it\n"
         "                 plays an endless simulated installation in real time\n"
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
         "  --log FILE     write the diagnostic lines to FILE (appended to), or to the terminal\n"
         "                 with \"--log -\"; by default to velk/velk.log in the state directory\n"
         "                 ($XDG_STATE_HOME, or ~/.local/state). Past 64 MiB the file becomes\n"
         "                 FILE.1 and a new one starts. \"log\" on the status bar opens it\n"
         "  --positioning MODE\n"
         "                 specified (the default) or robust: robust surveys the whole layout\n"
         "                 at once, discounts ranges that read long (walls, bodies) and tracks\n"
         "                 each tag with a motion filter. Remembered for later runs, as is the\n"
         "                 choice on the status bar\n"
         "  --help         show this text\n"
         "  --version      say the version and the commit it was built from\n"
         "\n"
         "Live output (also set with \"output\" on Home):\n" +
         std::string(kMqttOptionsHelp);
}

std::string routeOfPage(const std::string& page) {
  return page == "home" ? "/" : "/" + page;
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
