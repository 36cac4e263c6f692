#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/export/position_rows.h"
#include "core/report/report_pictures.h"
#include "core/report/track_report.h"

namespace velk {

// The files a report consists of, as `velk-cli report` and the app's "report…" write them alike.
inline constexpr std::array<const char*, 8> kReportFileNames = {
    "tags.csv",    "zones.csv",   "occupancy.csv", "report.json",
    "heatmap.svg", "heatmap.png", "spaghetti.svg", "spaghetti.png"};

struct ReportFile {
  std::string name;
  std::string bytes;
};

// The session's smoothed positions in `query`'s frame and range, summed up. Throws what
// forEachPositionRow throws (NoSiteFrameError, NotASessionError, ...).
TrackReport readTrackReport(const std::filesystem::path& session, const PositionQuery& query,
                            const ReportSettings& settings);

// The report's files in the order they are written: tags.csv, zones.csv and occupancy.csv (only
// with zones), report.json, then the heatmap and the spaghetti diagram as SVG and PNG.
// `session` is the session's name as report.json gives it. Throws std::runtime_error when the
// PNG cannot be encoded.
// With a floor plan, the pictures are drawn over it.
std::vector<ReportFile> reportFiles(const TrackReport& report, const std::string& session,
                                    PositionFrame frame, const ReportSettings& settings,
                                    const ReportFloorPlan* plan = nullptr);

// Why the report may not be written to `dir`: `dir` is there but not a directory, or one of the
// report's files there would replace the session (or its -wal or -shm), or is not a regular
// file, or is a velk session or a database another process has open. The words begin with the
// path they are about ("r/tags.csv is a named pipe (FIFO), ..."). Nothing when it may be written.
std::optional<std::string> reportOutputRefusal(const std::filesystem::path& dir,
                                               const std::filesystem::path& session);

// Creates `dir` where it is missing and writes the files into it, each replaced whole once all of
// it is on disk (a failed write leaves the file that was there). Throws std::system_error naming
// the path.
void writeReportFiles(const std::filesystem::path& dir, const std::vector<ReportFile>& files);

}  // namespace velk
