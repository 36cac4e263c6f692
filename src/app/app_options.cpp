/*
 * Turns the command line into AppOptions or one line of error text, and holds the usage text and a
 * few helpers that act on the parsed options. Options are first declared with a callback each;
 * CLI11 then runs the callbacks while parsing, and they check the values and write them into the
 * options. What depends on several options together is checked after the parse, once they are
 * known. The helpers read the zone file, check the recording's target and name new session files;
 * they run apart from the parse, so their errors come separately.
 */
#include "app/app_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include <CLI/CLI.hpp>

namespace velk {
namespace {

// A count of the demo's installation: whole decimal digits within [low, high].
bool parseCount(const std::string& text, int low, int high, int& count) {
  // Three digits at most keep the sum below 1000, so it cannot overflow. A limit above 999 would
  // need this line changed too.
  if (text.empty() || text.size() > 3) return false;
  int parsed = 0;
  for (const char c : text) {
    // Signs, spaces and decimal points are refused here: "+5" and "5.0" fail, while "007" passes
    // as 7.
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
  }
  if (parsed < low || parsed > high) return false;
  // Written last, so that a refused value leaves the caller's count as it was.
  count = parsed;
  return true;
}

// A value refused in the application's own words, carried out of CLI11's parse.
struct RefusedValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Takes an option's value: stores a good one and returns nothing, or returns the usage error.
using ValueTaker = std::function<std::optional<std::string>(const std::string& value)>;

// The options, each declared once for CLI11, which reads "--opt value" and "--opt=value" alike
// and sets the one positional FILE apart.
class OptionDeclarations {
 public:
  // The declarations are stored in the app, not here, so the app must outlive this object and
  // whatever the callbacks refer to must outlive the parse.
  explicit OptionDeclarations(CLI::App& app) : app_(app) {}

  // Zero or one value: an option given last, or followed by another option, reaches the taker
  // with no value and is refused with `missing`. A repeated option keeps its last value.
  void option(const std::string& name, const std::string& missing, ValueTaker take) {
    app_.add_option_function<std::string>(
            name,
            [missing, take = std::move(take)](const std::string& value) {
              // An empty value counts as a missing one, so the takers can rely on at least one
              // character.
              if (value.empty()) throw RefusedValue(missing);
              // The exception leaves through CLI11's parse and is caught in parseAppOptions, where
              // its text becomes the result unchanged.
              if (const std::optional<std::string> error = take(value)) throw RefusedValue(*error);
            })
        ->expected(0, 1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // An option whose value is kept as given.
  void text(const std::string& name, const std::string& missing,
            std::optional<std::string>& target) {
    // The target is held by reference and written during the parse, so it must still exist then;
    // the callers pass members of the options being filled.
    option(name, missing, [&target](const std::string& value) {
      target = value;
      return std::optional<std::string>();
    });
  }
  // An option without a value; `then` runs when it is given.
  void flag(const std::string& name, std::function<void()> then) {
    app_.add_flag_callback(name, std::move(then));
  }

 private:
  CLI::App& app_;
};

// Reads a finite number of seconds, 0 or more, that takes up the whole value: "2.5" gives 2.5,
// while "3s" stops at the s and is refused, as are "inf", "nan" and "-1". On an error the target
// keeps its value.
std::optional<std::string> secondsOf(const std::string& name, const std::string& value,
                                     double& target) {
  char* end = nullptr;
  const double parsed = std::strtod(value.c_str(), &end);
  if (end == value.c_str() || *end != '\0' || !std::isfinite(parsed) || parsed < 0)
    return name + " needs a number of seconds, not '" + value + "'";
  target = parsed;
  return std::nullopt;
}

}  // namespace

// Works in stages whose order matters: declare, parse, look at leftover arguments, settle FILE,
// read the heights, then check which options exclude each other. The first problem found is
// returned as text and the later stages are skipped. The arguments must not include the program's
// name, which would be taken for FILE.
std::variant<AppOptions, std::string> parseAppOptions(const std::vector<std::string>& args) {
  AppOptions options;
  CLI::App app;
  // Unknown arguments are collected rather than refused by CLI11, so that the loop after the parse
  // can word the error itself.
  app.allow_extras();
  // Called without a name, this removes CLI11's built-in help option, which would clash with the
  // -h,--help flag declared below.
  app.set_help_flag();
  OptionDeclarations declare(app);
  declare.flag("--demo", [&] { options.demo = true; });
  for (const bool anchors : {true, false}) {
    // A layout needs three anchors; one ranging packet per anchor fits in a cycle's 16
    // periods, and 32 tag entries in one ranging frame.
    const std::string name = anchors ? "--demo-anchors" : "--demo-tags";
    const int low = anchors ? 3 : 0;
    const int high = anchors ? 16 : 32;
    const std::string needs =
        name + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    int& target = anchors ? options.demoAnchors : options.demoTags;
    // The message and limits are copied, since they end with this turn of the loop and the
    // callback runs later. The target refers to a member of options, which lives through the
    // parse. With 3 to 16 anchors, "16" is stored and "2" is refused.
    declare.option(name, needs, [&, needs, low, high](const std::string& value) {
      if (!parseCount(value, low, high, target))
        return std::optional(needs + ", not '" + value + "'");
      options.demo = true;
      return std::optional<std::string>();
    });
  }
  // Help and version only set a flag here. The remaining checks still run, so an unknown option
  // beside --help gives the error.
  declare.flag("-h,--help", [&] { options.help = true; });
  declare.flag("--version", [&] { options.version = true; });
  declare.text("--record", "--record needs a file name", options.recordFile);
  declare.text("--zones", "--zones needs a file name", options.zonesFile);
  declare.option(
      "--open", "--open needs a page: home, map or matrix", [&](const std::string& page) {
        if (page != "home" && page != "map" && page != "matrix")
          return std::optional("--open needs a page: home, map or matrix, not '" + page + "'");
        options.openPage = page;
        // Tells a page asked for from the default one, which the name alone cannot do when it is
        // "home".
        options.openPageGiven = true;
        return std::optional<std::string>();
      });
  const std::string trailNeeds =
      "--trail needs a whole number of seconds from 0 to " + std::to_string(kLongestTrailSeconds);
  declare.option("--trail", trailNeeds, [&](const std::string& value) {
    int parsed = 0;
    // parseCount reads three digits at most, so kLongestTrailSeconds has to stay below 1000 for
    // its own value to be accepted.
    if (!parseCount(value, 0, kLongestTrailSeconds, parsed))
      return std::optional(trailNeeds + ", not '" + value + "'");
    options.trailSeconds = parsed;
    return std::optional<std::string>();
  });
  declare.option(
      "--positioning", "--positioning needs specified or robust", [&](const std::string& mode) {
        // The result is stored before it is tested. That does no harm to the caller, because a
        // refusal makes the whole parse return the error instead of the options.
        options.positioning = parsePositioningMode(mode);
        if (!options.positioning)
          return std::optional("--positioning needs specified or robust, not '" + mode + "'");
        return std::optional<std::string>();
      });
  declare.text("--heights", "--heights needs a file name", options.heightsFile);
  // Kept apart until the heights file is read, because reading it assigns the whole of
  // options.heights and would wipe values stored there earlier.
  std::optional<double> anchorHeight;
  std::optional<double> tagHeight;
  for (const bool anchors : {true, false}) {
    const std::string name = anchors ? "--anchor-height" : "--tag-height";
    const std::string needs = name + " needs a height in millimetres from 0 to 100000";
    std::optional<double>& target = anchors ? anchorHeight : tagHeight;
    declare.option(name, needs, [&target, needs](const std::string& value) {
      char* end = nullptr;
      const double mm = std::strtod(value.c_str(), &end);
      // Both ends of the range are allowed, and so are fractions: "0", "2450.5" and "100000" pass,
      // while "2500mm" fails on the characters left over.
      if (end == value.c_str() || *end != '\0' || !std::isfinite(mm) || mm < 0 || mm > 100000)
        return std::optional(needs + ", not '" + value + "'");
      target = mm;
      return std::optional<std::string>();
    });
  }
  declare.flag("--overwrite", [&] { options.overwrite = true; });
  declare.text("--session", "--session needs a file name", options.sessionFile);
  declare.text("--log", "--log needs a file name, or - for the terminal", options.logFile);
  const std::string levelNeeds = "--log-level needs a level: info (the default) or trace";
  declare.option("--log-level", levelNeeds, [&](const std::string& level) {
    if (level != "info" && level != "trace")
      return std::optional(levelNeeds + ", not '" + level + "'");
    options.trace = level == "trace";
    return std::optional<std::string>();
  });
  declare.text("--port", "--port needs a port name (a device path such as /dev/ttyACM0)",
               options.port);
  declare.flag("--connect", [&] { options.connect = true; });
  declare.flag("--autoconnect-demo", [&] {
    // Sets the demo as well, so that this flag works without --demo beside it.
    options.demo = true;
    options.autoconnectDemo = true;
  });
  declare.text("--screenshot", "--screenshot needs a file name", options.screenshotFile);
  const std::string speedNeeds = "--autoplay needs a speed: 1, 2, 5, 10, 20 or 0 (the fastest)";
  declare.option("--autoplay", speedNeeds, [&](const std::string& speed) {
    // Compares the text rather than a number, so "01" and "+1" are refused and the std::stoi below
    // cannot fail.
    if (speed != "0" && speed != "1" && speed != "2" && speed != "5" && speed != "10" &&
        speed != "20")
      return std::optional(speedNeeds);
    options.autoplaySpeed = std::stoi(speed);
    return std::optional<std::string>();
  });
  declare.text("--watch", "--watch needs a broker and prefix: mqtt://HOST[:PORT]/PREFIX",
               options.watchUrl);
  declare.text("--play", "--play needs a session file or a recording", options.playFile);
  declare.option("--after", "--after needs a number of seconds", [&](const std::string& value) {
    // Can write straight into the option, since secondsOf leaves its target alone when it refuses
    // the value.
    return secondsOf("--after", value, options.screenshotAfterSeconds);
  });
  declare.option("--export-after", "--export-after needs a number of seconds",
                 [&](const std::string& value) {
                   double seconds = 0;
                   // The number goes into a local first, and the option is set only if secondsOf
                   // accepted it. --at does the same.
                   const auto error = secondsOf("--export-after", value, seconds);
                   if (!error) options.exportAfterSeconds = seconds;
                   return error;
                 });
  declare.option("--at", "--at needs a number of seconds", [&](const std::string& value) {
    double seconds = 0;
    const auto error = secondsOf("--at", value, seconds);
    if (!error) options.playAtSeconds = seconds;
    return error;
  });
  for (const MqttOptionDeclaration& option : kMqttOptionDeclarations) {
    // --station names a station of `velk-cli run`; the app takes the rest.
    if (option.field == &MqttOptionText::station) continue;
    // The field is a pointer to a member of MqttOptionText, so options.mqtt.*option.field picks
    // the string this table entry fills. A new entry in the table is thus accepted here without
    // further code.
    declare.text(option.name, std::string(option.name) + " needs a value",
                 options.mqtt.*option.field);
  }
  // `velk FILE`: the file played, as with --play.
  std::string file;
  // The app owns the returned option; the pointer is kept to ask, after the parse, whether FILE
  // was given at all.
  CLI::Option* operand = app.add_option("FILE", file);

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // The callbacks run in here, so after a normal return the options hold the values given. Their
    // refusals and CLI11's own errors arrive as two exception types and both become text.
    app.parse(reversed);
  } catch (const RefusedValue& refused) {
    return std::string(refused.what());
  } catch (const CLI::ParseError& error) {
    return std::string(error.what());
  }
  for (const std::string& arg : app.remaining()) {
    // The first leftover decides the message: "--foo" is an unknown option, while a second file
    // name, or a lone "-", counts as one FILE too many.
    if (arg.size() > 1 && arg[0] == '-') return "unknown option '" + arg + "'";
    return "one FILE to play at most, not also '" + arg + "'";
  }
  // Asks for the count rather than for a non-empty text, so that an empty FILE argument gets its
  // own error instead of passing for none. This has to come before the checks below, which look at
  // playFile and so treat FILE and --play alike.
  if (operand->count() > 0) {
    if (options.playFile) return "give the file to play once: FILE or --play FILE";
    if (file.empty()) return "FILE needs a session file or a recording";
    options.playFile = file;
  }
  if ((options.playAtSeconds || options.autoplaySpeed) && !options.playFile) {
    return options.playAtSeconds ? "--at needs --play" : "--autoplay needs --play";
  }
  if (options.heightsFile) {
    try {
      // Read during the parse, so that a faulty file is reported like any other bad option, with
      // the option's name in front.
      options.heights = readHeightsFile(*options.heightsFile);
    } catch (const HeightsFileError& error) {
      return std::string("--heights ") + error.what();
    }
  }
  // The common heights of the command line stand before the file's, whichever came first.
  if (anchorHeight) options.heights.anchorHeightMm = anchorHeight;
  if (tagHeight) options.heights.tagHeightMm = tagHeight;
  // Tests the merged heights, not the options given, so any of the three height options can
  // trigger it, and a heights file that sets nothing does not.
  if (options.playFile && !options.heights.empty())
    return "--play and the heights do not go together: a session played back was positioned "
           "when it was recorded";
  if (options.playFile && options.recordFile) return "--play and --record do not go together";
  if (options.playFile && options.zonesFile) return "--play and --zones do not go together";
  if (options.playFile && (options.port || options.connect))
    return "--play and --port or --connect do not go together";
  if (options.watchUrl) {
    // A watch reads the broker alone: it has no receiver, session or output of its own.
    if (options.playFile) return "--watch and --play (or FILE) do not go together";
    // The demo flag is also set by --demo-anchors, --demo-tags and --autoconnect-demo, so those
    // are refused here too.
    if (options.port || options.connect || options.demo || options.recordFile ||
        options.sessionFile || options.zonesFile)
      return "--watch shows what the stations publish: it takes no --port, --connect, --demo, "
             "--record, --session or --zones";
    // Only the broker, prefix and quality of service clash with the URL; --mqtt-ca and
    // --mqtt-credentials stay usable with a watch.
    if (options.mqtt.url || options.mqtt.prefix || options.mqtt.qos)
      return "--watch takes its broker and prefix from its URL, not from --mqtt, --mqtt-prefix "
             "or --mqtt-qos";
  }
  return options;
}

// The limits and defaults in this text are typed by hand, so a change to the ranges in
// parseAppOptions, such as 3 to 16 anchors, 0 to 32 tags or the longest trail, has to be made here
// as well. The part on live output comes from mqttOptionsHelp.
std::string appUsage() {
  return "usage: velk [--demo [--demo-anchors N] [--demo-tags N]] [--session FILE]\n"
         "            [--record FILE [--overwrite]] [--open PAGE] [--trail SECONDS]\n"
         "            [--zones FILE] [--log FILE] [--log-level LEVEL] [--positioning MODE]\n"
         "            [--heights FILE] [--anchor-height MM] [--tag-height MM]\n"
         "            [--port NAME [--connect]] [--mqtt URL ...] [--help] [--version]\n"
         "       velk [--play] FILE [--at SECONDS] [--open PAGE]\n"
         "       velk --watch mqtt://HOST[:PORT]/PREFIX [--mqtt-ca FILE]\n"
         "            [--mqtt-credentials FILE] [--log FILE]\n"
         "\n"
         "Every option may also be written --option=VALUE.\n"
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
         "                 (\"velk FILE\" does the same)\n"
         "  --at SECONDS   with --play: start that many seconds into the session\n"
         "  --positioning MODE\n"
         "                 specified (the default) or robust: robust surveys the whole layout\n"
         "                 at once, discounts ranges that read long (walls, bodies) and tracks\n"
         "                 each tag with a motion filter. Remembered for later runs, as is the\n"
         "                 choice on the status bar\n"
         "  --heights FILE the devices' heights, for the robust mode: a JSON file\n"
         "                 {\"anchor_height_mm\": 2500, \"tag_height_mm\": 1000, \"anchors\":\n"
         "                 {\"A10001\": 2450}, \"tags\": {\"B70003\": 1400}}, every key optional,\n"
         "                 a device's own height before the common one. Used for this run and\n"
         "                 saved with the installation once its anchors are surveyed; \"site\n"
         "                 frame\" on the map and \"devices\" edit them\n"
         "  --anchor-height MM, --tag-height MM\n"
         "                 every anchor's mounting height and every tag's carrying height, in\n"
         "                 mm (before the file's)\n"
         "  --port NAME    the receiver's port, opened by its path: a pseudo-terminal or an\n"
         "                 adapter without a USB serial number too. Remembered, as is the port\n"
         "                 last connected on Home\n"
         "  --connect      connect to the port (--port, else the remembered one) at the start;\n"
         "                 \"connect on start\" on Home does it on every start\n"
         "  --watch mqtt://HOST[:PORT]/PREFIX\n"
         "                 a live view of a broker instead of a receiver: every station\n"
         "                 publishing under PREFIX (default velk; velk/NAME for each station\n"
         "                 run with --station NAME) on one map, in the site frame, with their\n"
         "                 devices' names, zones and alerts. mqtts:// for TLS; --mqtt-ca and\n"
         "                 --mqtt-credentials as for the live output\n"
         "  --help         show this text\n"
         "  --version      say the version and the commit it was built from\n"
         "\n"
         "Live output (also set with \"output\" on Home):\n" +
         mqttOptionsHelp();
}

// "home" becomes "/" and "map" becomes "/map". The name is not checked here; parseAppOptions lets
// through home, map and matrix.
std::string routeOfPage(const std::string& page) {
  return page == "home" ? "/" : "/" + page;
}

// Has three outcomes: an empty optional without --zones, the zones read from the file, or the
// error text. A caller must look for the text first, then for the empty optional.
std::variant<std::optional<ZoneSet>, std::string> zonesOfOptions(const AppOptions& options) {
  if (!options.zonesFile) return std::optional<ZoneSet>();
  try {
    return std::optional<ZoneSet>(readZoneFile(*options.zonesFile));
  } catch (const ZoneFileError& error) {
    return std::string("--zones ") + error.what();
  }
}

// Returns the error text if the recording would replace an existing file without --overwrite, and
// nothing otherwise. It looks at the disk when called and creates nothing.
std::optional<std::string> recordTargetProblem(const AppOptions& options) {
  if (!options.recordFile || options.overwrite) return std::nullopt;
  std::error_code ec;
  // With the error code passed in, a failed lookup gives false instead of throwing, and this
  // function then reports no problem.
  if (!std::filesystem::exists(*options.recordFile, ec)) return std::nullopt;
  return "--record " + *options.recordFile +
         " already exists; give --overwrite to replace it, or choose another file";
}

// Picks a free name but does not create the file, so a second call within the same second returns
// the same name unless the first was used. Zero padding makes the names sort by time: hour 9,
// minute 5, second 2 end the stamp in "_090502".
std::string newSessionFileName(const std::string& directory, int year, int month, int day, int hour,
                               int minute, int second) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", year, month, day, hour, minute,
                second);
  const std::filesystem::path dir(directory);
  std::filesystem::path candidate = dir / (std::string(stamp) + ".velk");
  std::error_code ec;
  // The plain name counts as the first, so suffixes start at 2: with the plain and the "_2" file
  // present, the result ends in "_3.velk". A failed lookup counts as free and ends the loop.
  for (int suffix = 2; std::filesystem::exists(candidate, ec); ++suffix)
    candidate = dir / (std::string(stamp) + "_" + std::to_string(suffix) + ".velk");
  return candidate.string();
}

}  // namespace velk
