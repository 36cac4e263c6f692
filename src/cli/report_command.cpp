/*
 * Turns the arguments into a position query and report settings, has the track report computed
 * from the session, and writes the resulting files to a directory. The options are settled before
 * the session's tracks are read, so a bad zone file, clashing frames or an unusable floor plan end
 * in a usage error with nothing written. What ties the options together is the frame: --frame, the
 * zone file and the floor plan can each decide it, and a disagreement between them is refused. The
 * result line or the JSON is printed only once the files are written.
 */
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/report_floor_plan.h"
#include "cli/time_range_options.h"
#include "cli/usage_error.h"
#include "core/export/position_rows.h"
#include "core/report/png_image.h"
#include "core/report/report_files.h"
#include "core/report/track_report.h"
#include "core/zones/zone_set.h"

namespace velk::cli {
namespace {

constexpr const char* kSynopsis =
    "velk-cli report SESSION [--out DIR] [--zones FILE] [--frame survey|site] [--from S] [--to S]\n"
    "                        [--floor-plan IMAGE [--site-frame FILE]] [--json]";

constexpr const char* kSummary =
    R"(Sums up where the tags of a session went, from their smoothed positions (the same rows as
`velk-cli export --positions`): per tag the distance travelled, the time moving and still, the
peak and mean speed, and the time in each zone with the number of entries; per zone its
occupancy over time; and two diagrams of the floor, a heatmap and a spaghetti diagram.)";

// Fixed text: the thresholds, bin width and column names quoted here are not taken from any
// constant, so a change to how the report is computed or laid out has to be repeated here by hand.
constexpr const char* kNotes =
    R"(Files written to DIR (created when missing; each replaced whole, never half-written):
  tags.csv        tag,name,distance_m,moving_s,still_s,peak_speed_mps,mean_speed_mps,
                  first_t_s,last_t_s
  zones.csv       tag,name,zone,time_s,entries (with --zones)
  occupancy.csv   zone,from_s,to_s,occupied_s,mean_tags,max_tags: 10 s bins (with --zones)
  report.json     all of it in one object: "tags" holds one object per tag with "tag", "name",
                  "distance_m", "moving_s", "still_s", "peak_speed_mps", "mean_speed_mps",
                  "first_t_s", "last_t_s" and "zones" (each {"zone", "time_s", "entries"})
  heatmap.png, heatmap.svg, spaghetti.png, spaghetti.svg
How the tracks are read: a tag's speed at a position is the distance its track covers over the
0.2 s centred on it; it moves while that speed is 0.2 m/s or more (walking is about 1 m/s; a
still tag's track wanders by millimetres), and is still otherwise. The distance travelled is
the length of the track while moving; the mean speed is that distance over the time moving, the
peak speed the highest speed. Positions more than 1 s apart are a gap: the time between is
neither moving nor still. A tag is in a zone from the first position inside to the first
outside, once it has been inside (or outside) for 0.5 s, as the zone events of a live session
count it. The CSV files are in the measurement table's dialect; times are seconds since the
session's first cycle.
Exit status: 0 on success, 1 when SESSION is not a velk session or cannot be read, or DIR cannot
be written, 2 on bad options (also zones in the site frame, or --frame site, for a session that
records no site frame; and a DIR that is not a directory, or where one of the files above would
replace the session, is a pipe, a device, a socket or a directory, or is a velk session or a
database another process has open: nothing is written then).
)";

int usageError(const std::string& message) {
  return commandUsageError("report", message);
}

// The stem drops the folder and the last extension, so "/data/run1.db" gives the relative path
// "run1-report" in the current directory, not beside the session. Sessions with the same stem in
// different folders therefore share one default directory.
std::filesystem::path defaultDirectory(const std::string& sessionPath) {
  return std::filesystem::path(std::filesystem::path(sessionPath).stem().string() + "-report");
}

}  // namespace

int runReportCommand(const std::vector<std::string>& args) {
  std::string sessionPath;
  std::string outDir;
  std::string zonesPath;
  // Empty means that nothing has asked for a frame yet, which is not the same as survey: with
  // --floor-plan an empty frame becomes site, while an explicit survey is refused.
  std::optional<PositionFrame> frame;
  bool json = false;
  std::string floorPlanPath;
  std::string siteFramesPath;
  TimeRangeOptions range;
  CommandLine line("report", kSynopsis, kSummary);
  line.operand("SESSION", sessionPath, "a session file", "no session given",
               "more than one session given");
  line.fileOption("--out", "DIR", outDir,
                  "the directory to write the report to (default: SESSION's name with "
                  "\"-report\", in the current directory)");
  line.fileOption(
      "--zones", "FILE", zonesPath,
      "the zones to count time in, as `velk-cli replay --zones` takes them: {\"frame\": "
      "\"survey\" or \"site\", \"zones\": [{\"name\": ..., \"polygon\": [[x_mm, y_mm], "
      "...]}]}");
  // The callback returns the error text for a value it rejects and nullopt for one it accepts; it
  // writes straight into the local frame.
  line.option("--frame", "FRAME",
              "survey or site: the frame of the diagrams (default: the zones' frame, else "
              "survey)",
              "survey or site", [&frame](const std::string& value) -> std::optional<std::string> {
                if (value == "survey") {
                  frame = PositionFrame::Survey;
                } else if (value == "site") {
                  frame = PositionFrame::Site;
                } else {
                  return notAValue("--frame", "survey or site", value);
                }
                return std::nullopt;
              });
  range.declare(line, "positions");
  line.fileOption("--floor-plan", "IMAGE", floorPlanPath,
                  "draw the heatmap and the spaghetti diagram over the room's PNG picture IMAGE, "
                  "placed where the desktop application placed it under the map (in the site "
                  "frame, which the diagrams are then in)");
  line.fileOption("--site-frame", "FILE", siteFramesPath,
                  "with --floor-plan: the desktop application's site-frames.json that holds "
                  "IMAGE's placement (default: $XDG_CONFIG_HOME/velk/site-frames.json, else "
                  "~/.config/velk/site-frames.json)");
  line.flag("--json", json, "also write report.json to standard output");
  line.notes(kNotes);
  // The locals bound above hold the user's values only after this call. A status here means the
  // command is already over, and its value is passed on unchanged.
  if (const std::optional<int> status = line.parse(args)) return *status;
  if (const std::optional<std::string> error = range.read(line)) return usageError(*error);

  ReportSettings settings;
  if (!zonesPath.empty()) {
    try {
      ZoneSet zones = readZoneFile(zonesPath);
      const PositionFrame zoneFrame =
          zones.frame == ZoneFrame::Site ? PositionFrame::Site : PositionFrame::Survey;
      // Zones and positions have to share one frame, as nothing here converts between them. A zone
      // file in the survey frame with --frame site is refused; without --frame the file's own
      // frame is taken over.
      if (frame && *frame != zoneFrame) {
        return usageError("--zones " + zonesPath + " gives its zones in the " +
                          (zoneFrame == PositionFrame::Site ? "site" : "survey") +
                          " frame; --frame must be the same");
      }
      frame = zoneFrame;
      settings.zones = std::move(zones.zones);
    } catch (const ZoneFileError& error) {
      return usageError(std::string("--zones ") + error.what());
    }
  }
  std::optional<ReportFloorPlan> plan;
  // The path is read only together with a floor plan, so given alone it would be ignored without a
  // word.
  if (!siteFramesPath.empty() && floorPlanPath.empty())
    return usageError("--site-frame is for --floor-plan's placement; give --floor-plan IMAGE");
  if (!floorPlanPath.empty()) {
    // The plan lies in the site frame: so must the diagrams.
    if (frame == PositionFrame::Survey) {
      // With --zones the zone file is named as the cause even when --frame survey was given too:
      // the two already agree at this point, and dropping --frame alone would not help.
      return usageError(zonesPath.empty()
                            ? "--floor-plan draws in the site frame; --frame survey cannot be"
                            : "--floor-plan draws in the site frame; --zones " + zonesPath +
                                  " gives its zones in the survey frame");
    }
    frame = PositionFrame::Site;
    auto read = readReportFloorPlan(floorPlanPath, siteFramesPath.empty()
                                                       ? defaultSiteFramesFile()
                                                       : std::filesystem::path(siteFramesPath));
    if (const auto* problem = std::get_if<std::string>(&read))
      return usageError("--floor-plan " + *problem);
    plan = std::move(std::get<ReportFloorPlan>(read));
  }
  PositionQuery query;
  // Survey is the fallback only when no option, zone file or floor plan has set a frame.
  query.frame = frame.value_or(PositionFrame::Survey);
  query.range = range.range();
  std::string reportText;
  std::size_t tagCount = 0;
  const std::filesystem::path dir =
      outDir.empty() ? defaultDirectory(sessionPath) : std::filesystem::path(outDir);

  // Asked before the session is read, so a directory that cannot take the report costs no
  // computation. The session's path goes along so that the check can tell when an output would
  // land on it.
  if (const auto reason = reportOutputRefusal(dir, std::filesystem::path(sessionPath)))
    return usageError("--out " + dir.string() + ": " + *reason);

  try {
    const TrackReport report = readTrackReport(sessionPath, query, settings);
    // Every file's bytes are in memory before the first one is written, so a failure while reading
    // or drawing leaves the directory as it was. The plan is passed as a pointer, null without
    // --floor-plan.
    const std::vector<ReportFile> files =
        reportFiles(report, sessionPath, query.frame, settings, plan ? &*plan : nullptr);
    writeReportFiles(dir, files);
    tagCount = report.tags.size();
    // Keeps the bytes just written as report.json, so --json prints exactly what the file holds.
    for (const ReportFile& file : files)
      if (file.name == "report.json") reportText = file.bytes;
  } catch (const NoSiteFrameError& error) {
    // Handlers are tried in order, so this one stays ahead of the general one: a site frame the
    // session does not have is a bad option, not a read failure. A floor plan can lead here
    // without --frame, since it selects the site frame itself.
    return usageError(std::string("the site frame: ") + error.what());
  } catch (const std::exception& error) {
    std::cerr << "velk-cli report: " << error.what() << "\n";
    return 1;
  }
  // The JSON takes the place of the summary line, so that standard output can be piped into a
  // parser.
  if (json) {
    std::cout << reportText;
  } else {
    std::cout << "velk-cli report: " << tagCount << (tagCount == 1 ? " tag" : " tags")
              << " written to " << dir.string() << "\n";
  }
  return 0;
}

}  // namespace velk::cli
