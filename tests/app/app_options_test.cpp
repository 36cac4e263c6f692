/*
 * Checks how the command line becomes the application's options and how a zones file named there
 * is read. parseAppOptions takes the arguments without the program name and gives either a filled
 * AppOptions or a problem text, so a test picks the alternative it expects before reading it.
 * zonesOfOptions is a second step that opens the file the options name, and it answers with zones,
 * with no zones, or with a problem text. Parsing alone therefore touches no zones file, and a path
 * such as z.json need not exist in the tests that only parse.
 */
#include "app/app_options.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace velk {
namespace {

// The file options are optionals, so an option not given is told apart from one given with some
// value.
TEST(AppOptions, NoOptionsMeanPlainOperation) {
  // The result is kept in a named variable because the reference taken from it below points into
  // it.
  const auto parsed = parseAppOptions({});
  ASSERT_TRUE(std::holds_alternative<AppOptions>(parsed));
  const auto& options = std::get<AppOptions>(parsed);
  EXPECT_FALSE(options.demo);
  EXPECT_FALSE(options.recordFile);
  EXPECT_FALSE(options.help);
  EXPECT_FALSE(options.autoconnectDemo);
  EXPECT_FALSE(options.screenshotFile);
}

TEST(AppOptions, ReadsEveryOption) {
  // Options that take a value consume the next argument, the others stand alone. Asking for help
  // does not empty the rest: the other options given with it are still filled in.
  const auto parsed = parseAppOptions(
      {"--demo", "--record", "s.cap", "--screenshot", "x.png", "--after", "12.5", "--help"});
  ASSERT_TRUE(std::holds_alternative<AppOptions>(parsed));
  const auto& options = std::get<AppOptions>(parsed);
  EXPECT_TRUE(options.demo);
  // Comparing with a whole optional makes a missing value a plain mismatch, with no need to
  // dereference an empty one.
  EXPECT_EQ(options.recordFile, std::optional<std::string>("s.cap"));
  EXPECT_EQ(options.screenshotFile, std::optional<std::string>("x.png"));
  // 12.5 has an exact binary form, so exact comparison of the parsed number is sound here.
  EXPECT_EQ(options.screenshotAfterSeconds, 12.5);
  EXPECT_TRUE(options.help);
  EXPECT_EQ(std::get<AppOptions>(parseAppOptions({"--zones", "z.json"})).zonesFile,
            std::optional<std::string>("z.json"));
  EXPECT_EQ(std::get<AppOptions>(parseAppOptions({"--export-after", "90"})).exportAfterSeconds,
            std::optional<double>(90.0));
  // Connecting to the demo port automatically implies the demo port.
  EXPECT_TRUE(std::get<AppOptions>(parseAppOptions({"--autoconnect-demo"})).demo);
}

// The live output's options stay text at this stage, even the QoS, which is compared as the string
// "0" and not as a number.
TEST(AppOptions, LiveOutputOptionsAreKeptAsGivenForTheApplicationToCheck) {
  const auto parsed =
      parseAppOptions({"--mqtt", "mqtts://broker:8883", "--mqtt-prefix", "site/hall", "--mqtt-qos",
                       "0", "--mqtt-ca", "ca.pem", "--mqtt-credentials", "cred"});
  ASSERT_TRUE(std::holds_alternative<AppOptions>(parsed));
  const MqttOptionText& mqtt = std::get<AppOptions>(parsed).mqtt;
  EXPECT_EQ(mqtt.url, std::optional<std::string>("mqtts://broker:8883"));
  EXPECT_EQ(mqtt.prefix, std::optional<std::string>("site/hall"));
  EXPECT_EQ(mqtt.qos, std::optional<std::string>("0"));
  EXPECT_EQ(mqtt.caFile, std::optional<std::string>("ca.pem"));
  EXPECT_EQ(mqtt.credentialsFile, std::optional<std::string>("cred"));
  // A bad value is the live output's to report on screen; the application still starts.
  EXPECT_TRUE(std::holds_alternative<AppOptions>(parseAppOptions({"--mqtt", "http://x"})));
  // The usage text is searched for the option together with its placeholder, so renaming either
  // one there means changing this line too.
  EXPECT_NE(appUsage().find("--mqtt-credentials FILE"), std::string::npos);
}

// With no option the value is empty rather than a default mode, which leaves a caller able to tell
// "not chosen" from "chosen as specified".
TEST(AppOptions, PositioningModeIsChosenOrLeftToTheSetting) {
  EXPECT_FALSE(std::get<AppOptions>(parseAppOptions({})).positioning);
  EXPECT_EQ(std::get<AppOptions>(parseAppOptions({"--positioning", "robust"})).positioning,
            std::optional(PositioningMode::Robust));
  EXPECT_EQ(std::get<AppOptions>(parseAppOptions({"--positioning", "specified"})).positioning,
            std::optional(PositioningMode::Specified));
  // A wrong value and a missing one share the same wording, and only the wrong one is quoted at
  // the end: "best" gives ", not 'best'", nothing given gives no tail.
  const auto bad = parseAppOptions({"--positioning", "best"});
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  EXPECT_EQ(std::get<std::string>(bad), "--positioning needs specified or robust, not 'best'");
  EXPECT_EQ(std::get<std::string>(parseAppOptions({"--positioning"})),
            "--positioning needs specified or robust");
  EXPECT_NE(appUsage().find("--positioning MODE"), std::string::npos);
}

// A lone dash is accepted as the value of --log although it starts like an option, and it is kept
// as it stands. In the first case --demo follows the path, so --log takes exactly one argument.
TEST(AppOptions, LogGoesToTheDefaultFileAGivenOneOrTheTerminal) {
  EXPECT_FALSE(std::get<AppOptions>(parseAppOptions({})).logFile);
  EXPECT_EQ(std::get<AppOptions>(parseAppOptions({"--log", "/tmp/run.log", "--demo"})).logFile,
            std::optional<std::string>("/tmp/run.log"));
  EXPECT_EQ(std::get<AppOptions>(parseAppOptions({"--log", "-"})).logFile,
            std::optional<std::string>("-"));
  EXPECT_NE(appUsage().find("--log FILE"), std::string::npos);
  EXPECT_NE(appUsage().find("\"--log -\""), std::string::npos);
}

// "info" is a valid level that leaves tracing off, unlike "debug", which the list of problems
// below expects to be refused.
TEST(AppOptions, TraceLinesOnlyAtTheTraceLevel) {
  EXPECT_FALSE(std::get<AppOptions>(parseAppOptions({})).trace);
  EXPECT_FALSE(std::get<AppOptions>(parseAppOptions({"--log-level", "info"})).trace);
  EXPECT_TRUE(std::get<AppOptions>(parseAppOptions({"--log-level", "trace"})).trace);
}

// The accepted sizes run from 3 to 16 anchors and from 0 to 32 tags. The ends are tried here, and
// the values just outside them (2, 17, -1, 33) among the problems below.
TEST(AppOptions, DemoInstallationSizeAndTrail) {
  const AppOptions defaults = std::get<AppOptions>(parseAppOptions({}));
  EXPECT_EQ(defaults.demoAnchors, 6);
  EXPECT_EQ(defaults.demoTags, 3);
  EXPECT_FALSE(defaults.trailSeconds);
  struct Case {
    std::vector<std::string> args;
    int anchors;
    int tags;
  };
  // A size not given keeps its default: --demo-anchors 3 alone still has the 3 default tags, and
  // --demo-tags 0 alone has the 6 default anchors and no tags. The last case gives the two options
  // in the other order.
  for (const Case& c : {Case{{"--demo-anchors", "16", "--demo-tags", "32"}, 16, 32},
                        Case{{"--demo-anchors", "3"}, 3, 3}, Case{{"--demo-tags", "0"}, 6, 0},
                        Case{{"--demo-tags", "10", "--demo-anchors", "10"}, 10, 10}}) {
    const auto parsed = parseAppOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<AppOptions>(parsed)) << c.args[0];
    const AppOptions& options = std::get<AppOptions>(parsed);
    EXPECT_TRUE(options.demo) << "a demo size implies the demo";
    EXPECT_EQ(options.demoAnchors, c.anchors);
    EXPECT_EQ(options.demoTags, c.tags);
  }
  EXPECT_EQ(std::get<AppOptions>(parseAppOptions({"--trail", "60"})).trailSeconds, 60);
  // Zero is a trail length in its own right and must not be read as "not given", which is the
  // empty optional checked above.
  EXPECT_EQ(std::get<AppOptions>(parseAppOptions({"--trail", "0"})).trailSeconds, 0);
  EXPECT_EQ(std::get<std::string>(parseAppOptions({"--demo-tags", "40"})),
            "--demo-tags needs a whole number from 0 to 32, not '40'");
}

// Page names are matched exactly: "map" is accepted here, while "Map" and "/map" are refused in
// the list of problems.
TEST(AppOptions, OpensANamedPage) {
  EXPECT_EQ(std::get<AppOptions>(parseAppOptions({})).openPage, "home");
  for (const char* page : {"home", "map", "matrix"}) {
    const auto parsed = parseAppOptions({"--open", page});
    ASSERT_TRUE(std::holds_alternative<AppOptions>(parsed)) << page;
    EXPECT_EQ(std::get<AppOptions>(parsed).openPage, page);
  }
  // The home page's route is the bare root and not "/home", so a route cannot be had by putting a
  // slash before the name.
  EXPECT_EQ(routeOfPage("home"), "/");
  EXPECT_EQ(routeOfPage("map"), "/map");
  EXPECT_EQ(routeOfPage("matrix"), "/matrix");
}

// The moment may have a fraction, while the speed is a whole number from a limited choice: 20 is
// taken here and 3 is refused below. --at needs a file to play and is a problem without one.
TEST(AppOptions, PlaysAFileFromAMoment) {
  const auto parsed = parseAppOptions({"--play", "day.velk", "--at", "1800.5", "--autoplay", "20"});
  ASSERT_TRUE(std::holds_alternative<AppOptions>(parsed));
  const auto& options = std::get<AppOptions>(parsed);
  EXPECT_EQ(options.playFile, std::optional<std::string>("day.velk"));
  EXPECT_EQ(options.playAtSeconds, std::optional<double>(1800.5));
  EXPECT_EQ(options.autoplaySpeed, std::optional<int>(20));
  EXPECT_FALSE(std::get<AppOptions>(parseAppOptions({})).playFile);
}

TEST(AppOptions, ValuesMayFollowAnEqualsSign) {
  // Both forms may be mixed with options that take no value, such as --connect at the end.
  // --demo-tags=10 also turns the demo on, as its two-argument form does.
  const auto parsed = parseAppOptions({"--demo-tags=10", "--open=map", "--trail=30",
                                       "--positioning=robust", "--log=-", "--mqtt=mqtt://h:1883",
                                       "--mqtt-prefix=site/a", "--port=/dev/pts/7", "--connect"});
  // The text after the check is evaluated only when the check fails, which is when the result does
  // hold a string. Read on success, it would throw.
  ASSERT_TRUE(std::holds_alternative<AppOptions>(parsed)) << std::get<std::string>(parsed);
  const AppOptions& options = std::get<AppOptions>(parsed);
  EXPECT_EQ(options.demoTags, 10);
  EXPECT_TRUE(options.demo);
  EXPECT_EQ(options.openPage, "map");
  EXPECT_EQ(options.trailSeconds, 30);
  EXPECT_EQ(options.positioning, std::optional(PositioningMode::Robust));
  EXPECT_EQ(options.logFile, std::optional<std::string>("-"));
  EXPECT_EQ(options.mqtt.url, std::optional<std::string>("mqtt://h:1883"));
  EXPECT_EQ(options.mqtt.prefix, std::optional<std::string>("site/a"));
  EXPECT_EQ(options.port, std::optional<std::string>("/dev/pts/7"));
  EXPECT_TRUE(options.connect);
  // The same checks whichever form the value takes.
  EXPECT_EQ(std::get<std::string>(parseAppOptions({"--positioning=best"})),
            "--positioning needs specified or robust, not 'best'");
  EXPECT_EQ(std::get<std::string>(parseAppOptions({"--demo-tags=40"})),
            "--demo-tags needs a whole number from 0 to 32, not '40'");
}

// An argument that is neither an option nor an option's value is the file to play, the same as if
// --play stood before it.
TEST(AppOptions, AFileAloneIsPlayed) {
  struct Case {
    std::vector<std::string> args;
    std::string played;
  };
  // The third case has two bare words: "map" is consumed as the value of --open, so only
  // "day.velk" remains as the file.
  for (const Case& c : {Case{{"day.velk"}, "day.velk"}, Case{{"walk.cap", "--at=12"}, "walk.cap"},
                        Case{{"--open", "map", "day.velk"}, "day.velk"},
                        Case{{"--play", "day.velk"}, "day.velk"}}) {
    const auto parsed = parseAppOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<AppOptions>(parsed)) << c.args[0];
    EXPECT_EQ(std::get<AppOptions>(parsed).playFile, std::optional(c.played)) << c.args[0];
  }
  EXPECT_EQ(std::get<AppOptions>(parseAppOptions({"walk.cap", "--at", "12"})).playAtSeconds,
            std::optional(12.0));
  // The device path belongs to --port and must not be mistaken for a file to play.
  EXPECT_FALSE(std::get<AppOptions>(parseAppOptions({"--port", "/dev/ttyACM0"})).playFile);
  EXPECT_NE(appUsage().find("velk [--play] FILE"), std::string::npos);
  EXPECT_NE(appUsage().find("--port NAME"), std::string::npos);
}

// The refusals fall into a few kinds: a missing value, an unknown option, text that is not wholly
// a number ("5s", "4x"), a number out of range (601 for the trail) or not usable ("nan"), and
// options that exclude each other, such as playing a file while recording, naming zones or naming
// a port. A new option with a value or a limit belongs in this list.
TEST(AppOptions, ProblemsAreOneLine) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--record"},
                                             {"--bogus"},
                                             {"--after", "soon"},
                                             {"--after", "-1"},
                                             {"--screenshot"},
                                             {"--after", "5s"},
                                             {"--export-after"},
                                             {"--export-after", "nan"},
                                             {"--open"},
                                             {"--open", "Map"},
                                             {"--open", "/map"},
                                             {"--log"},
                                             {"--log", ""},
                                             {"--mqtt"},
                                             {"--mqtt-qos"},
                                             {"--log-level"},
                                             {"--log-level", "debug"},
                                             {"--demo-anchors"},
                                             {"--demo-anchors", "2"},
                                             {"--demo-anchors", "17"},
                                             {"--demo-tags", "33"},
                                             {"--demo-tags", "-1"},
                                             {"--demo-tags", "4x"},
                                             {"--trail"},
                                             {"--trail", "601"},
                                             {"--trail", "1.5"},
                                             {"--play"},
                                             {"--at", "10"},
                                             {"--play", "s.velk", "--at", "-3"},
                                             {"--play", "s.velk", "--autoplay", "3"},
                                             {"--play", "s.velk", "--record", "r.cap"},
                                             {"--zones"},
                                             {"--play", "s.velk", "--zones", "z.json"},
                                             {"a.velk", "b.velk"},
                                             {"--play", "a.velk", "b.velk"},
                                             {"a.velk", "--port", "/dev/ttyACM0"},
                                             {"--port"},
                                             {"--port="},
                                             {"--trail=x"},
                                             {"--bogus=1"}}) {
    const auto parsed = parseAppOptions(args);
    // On a failure only the first argument is printed, so cases that begin with the same option
    // have to be told apart by hand.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << args[0];
    // Only the shape of the text is checked here; exact wordings are compared in the tests of the
    // single options.
    EXPECT_EQ(std::get<std::string>(parsed).find('\n'), std::string::npos);
  }
}

// --zones reads the same JSON as velk-cli replay --zones, in either frame; a file that cannot be
// used is one line naming it and why.
TEST(AppOptions, ZonesAreReadFromTheirFileWithClearProblems) {
  QTemporaryDir dir;
  // Writes a file into the test's directory and returns its path. The stream is a temporary, so it
  // is closed at the end of its statement and the text is on file before anyone reads it. Writing
  // the same name again replaces the old content.
  auto write = [&](const std::string& name, const std::string& text) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path) << text;
    return path;
  };
  AppOptions options;
  // No file named is a success holding an empty optional, distinct from a problem, so the variant
  // is unpacked first and the optional tested after.
  EXPECT_FALSE(std::get<std::optional<ZoneSet>>(zonesOfOptions(options)));

  options.zonesFile = write("site.json", R"({"frame": "site", "zones": [{"name": "bay 1",
      "polygon": [[0, 0], [4000, 0], [4000, 3000]]}]})");
  const auto read = zonesOfOptions(options);
  ASSERT_TRUE(std::holds_alternative<std::optional<ZoneSet>>(read));
  const std::optional<ZoneSet>& zones = std::get<std::optional<ZoneSet>>(read);
  ASSERT_TRUE(zones);
  EXPECT_EQ(zones->frame, ZoneFrame::Site);
  ASSERT_EQ(zones->zones.size(), 1u);
  EXPECT_EQ(zones->zones[0].name, "bay 1");
  // The triangle is given by its three corners without repeating the first. Three is also the
  // fewest accepted: the two-corner polygon below is refused.
  EXPECT_EQ(zones->zones[0].polygon.size(), 3u);

  // Each row pairs a file's text with a fragment its problem line must contain, so the rest of the
  // wording may change freely.
  const struct {
    const char* text;
    const char* says;
  } bad[] = {
      {"not json", ""},
      {R"({"frame": "room", "zones": []})", "frame"},
      {R"({"frame": "survey", "zones": [{"polygon": [[0, 0], [1, 0], [1, 1]]}]})", "no name"},
      {R"({"frame": "survey", "zones": [{"name": "a", "polygon": [[0, 0], [1, 0]]}]})",
       "fewer than three corners"},
  };
  for (const auto& [text, says] : bad) {
    options.zonesFile = write("bad.json", text);
    const auto problem = zonesOfOptions(options);
    ASSERT_TRUE(std::holds_alternative<std::string>(problem)) << text;
    const std::string& line = std::get<std::string>(problem);
    // The line must open with the option and the path exactly as given, followed by the reason.
    EXPECT_TRUE(line.starts_with("--zones " + *options.zonesFile + ": ")) << line;
    EXPECT_NE(line.find(says), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
  // This name was never written, so opening it fails. That has to be reported as a problem and not
  // pass for "no zones".
  options.zonesFile = dir.filePath("missing.json").toStdString();
  EXPECT_TRUE(std::holds_alternative<std::string>(zonesOfOptions(options)));
}

}  // namespace
}  // namespace velk
