#include "app/app_options.h"

#include <cmath>
#include <cstdlib>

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
  return std::string(
             "usage: velk [--demo] [--record FILE] [--open PAGE] [--mqtt URL ...] [--help]\n"
             "\n"
             "  --demo         list a simulated receiver, \"velk-demo\", among the serial ports; "
             "it\n"
             "                 plays an endless simulated installation in real time\n"
             "  --record FILE  save every chunk received from the port, with its arrival time, as "
             "a\n"
             "                 timed capture that \"velk-cli replay\" plays back\n"
             "  --open PAGE    start on a page: home (the default), map or matrix\n"
             "  --help         show this text\n"
             "\n"
             "Live output (also set with \"output\" on Home):\n") +
         kMqttOptionsHelp;
}

std::string routeOfPage(const std::string& page) {
  return page == "home" ? "/" : "/" + page;
}

}  // namespace velk
