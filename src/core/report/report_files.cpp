/*
 * Turns a session's position rows into a track report, renders that report as a set of named files
 * in memory, and writes them to a directory. The steps are separate: readTrackReport sums up,
 * reportFiles renders without touching the disk, reportOutputRefusal checks the target, and
 * writeReportFiles writes. The writer does not call the check itself, so a caller has to ask for
 * it first.
 */
#include "core/report/report_files.h"

#include <system_error>

#include "core/export/output_paths.h"
#include "core/export/replacing_file.h"
#include "core/report/png_image.h"
#include "core/report/report_pictures.h"
#include "core/report/report_text.h"

namespace velk {
namespace {

std::string pngBytes(const RgbImage& image) {
  const std::vector<std::uint8_t> bytes = encodePng(image);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TrackReport readTrackReport(const std::filesystem::path& session, const PositionQuery& query,
                            const ReportSettings& settings) {
  TrackReportBuilder builder(settings);
  forEachPositionRow(session, query, [&builder](const PositionRow& row) {
    builder.add(row);
    return true;
  });
  return builder.finish();
}

std::vector<ReportFile> reportFiles(const TrackReport& report, const std::string& session,
                                    PositionFrame frame, const ReportSettings& settings,
                                    const ReportFloorPlan* plan) {
  std::vector<ReportFile> files;
  files.push_back({"tags.csv", tagsCsv(report)});
  // Decided by the settings and not by what the tracks did, so zones that no tag entered still
  // give both files.
  if (!settings.zones.empty()) {
    files.push_back({"zones.csv", zonesCsv(report)});
    files.push_back({"occupancy.csv", occupancyCsv(report)});
  }
  files.push_back(
      {"report.json",
       reportJson(report, session, frame == PositionFrame::Site ? "site" : "survey", settings)});
  files.push_back({"heatmap.svg", heatmapSvg(report, plan)});
  files.push_back({"heatmap.png", pngBytes(heatmapImage(report, plan))});
  files.push_back({"spaghetti.svg", spaghettiSvg(report, plan)});
  files.push_back({"spaghetti.png", pngBytes(spaghettiImage(report, plan))});
  return files;
}

std::optional<std::string> reportOutputRefusal(const std::filesystem::path& dir,
                                               const std::filesystem::path& session) {
  std::error_code ec;
  // A directory that does not exist yet is no reason to refuse, as writeReportFiles creates it.
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
    return dir.string() + " is not a directory";
  // Every file, not only those this report writes: a session named like one of them, in DIR,
  // is refused the same way whether or not zones are given.
  for (const char* name : kReportFileNames) {
    const std::filesystem::path file = dir / name;
    // The clash with the session is tested first, so it is the reason given when both tests would
    // refuse the file.
    if (const auto reason = csvClobbersInput(file, session, {}))
      return file.string() + " " + *reason;
    if (const auto reason = outputRefusal(file)) return file.string() + " " + *reason;
  }
  return std::nullopt;
}

void writeReportFiles(const std::filesystem::path& dir, const std::vector<ReportFile>& files) {
  std::error_code ec;
  // A directory that is already there is not an error.
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::system_error(ec, "cannot create the directory " + dir.string());
  // Files are committed one by one: a failure at the third leaves the first two replaced and the
  // rest untouched.
  for (const ReportFile& file : files) {
    ReplacingFile out(dir / file.name);
    out.write(file.bytes);
    out.commit();
  }
}

}  // namespace velk
