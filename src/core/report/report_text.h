#pragma once

#include <string>

#include "core/report/track_report.h"

namespace velk {

// The report's tables in the CSV dialect of the measurement table (CR LF between lines, none
// after the last, fields quoted only when they must be). Metres and seconds with three decimals,
// speeds in metres per second with three.

// tag,name,distance_m,moving_s,still_s,peak_speed_mps,mean_speed_mps,first_t_s,last_t_s
std::string tagsCsv(const TrackReport& report);
// tag,name,zone,time_s,entries: one line per tag and zone.
std::string zonesCsv(const TrackReport& report);
// zone,from_s,to_s,occupied_s,mean_tags,max_tags: one line per zone and bin.
std::string occupancyCsv(const TrackReport& report);

// The whole report as one JSON object: {"session", "frame", "speed_threshold_mps", "from_s",
// "to_s", "tags": [{"tag", "name", "distance_m", "moving_s", "still_s", "peak_speed_mps",
// "mean_speed_mps", "first_t_s", "last_t_s", "zones": [{"zone", "time_s", "entries"}]}],
// "occupancy": [{"zone", "from_s", "to_s", "occupied_s", "mean_tags", "max_tags"}]}.
std::string reportJson(const TrackReport& report, const std::string& session,
                       const std::string& frame, const ReportSettings& settings);

}  // namespace velk
