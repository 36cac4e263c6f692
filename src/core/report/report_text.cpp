/*
 * Turns a finished TrackReport into text: three CSV tables and one JSON object. The functions only
 * read the report and share no state, so they can be called in any order. Numbers in both formats
 * go through the same small helpers, so a value carries the same digits in a table as in the JSON.
 * Rows and array elements keep the order of the report's vectors; nothing is sorted here.
 */
#include "core/report/report_text.h"

#include <cstdio>

#include "core/export/csv_writer.h"
#include "core/json/json_writer.h"
#include "core/store/session_axis.h"

namespace velk {
namespace {

// Rounds to three decimals. A tiny negative such as -0.0004 would print as "-0.000", so that text
// is folded to "0.000". snprintf cuts an oversized number at the buffer's end instead of writing
// past it.
std::string fixed3(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", value);
  if (std::string(text) == "-0.000") return "0.000";
  return text;
}

std::string metres(double mm) {
  return metresText(mm);
}

std::string seconds(std::int64_t micros) {
  return secondsText(micros);
}

}  // namespace

std::string tagsCsv(const TrackReport& report) {
  CsvTextWriter csv;
  csv.addLine({"tag", "name", "distance_m", "moving_s", "still_s", "peak_speed_mps",
               "mean_speed_mps", "first_t_s", "last_t_s"});
  for (const TagReport& tag : report.tags) {
    // The fields are matched to the header by position alone, so a new column has to go in at the
    // same place in both lists.
    csv.addLine({tag.tag, tag.name, metres(tag.distanceMm), seconds(tag.movingMicros),
                 seconds(tag.stillMicros), fixed3(tag.peakMetresPerSecond),
                 fixed3(tag.meanMetresPerSecond), seconds(tag.firstMicros),
                 seconds(tag.lastMicros)});
  }
  return csv.release();
}

std::string zonesCsv(const TrackReport& report) {
  CsvTextWriter csv;
  csv.addLine({"tag", "name", "zone", "time_s", "entries"});
  for (const TagReport& tag : report.tags) {
    // The builder gives a tag one ZoneStay per configured zone, so a zone it never entered still
    // gets a line, with zero time and zero entries.
    for (const ZoneStay& zone : tag.zones)
      csv.addLine(
          {tag.tag, tag.name, zone.zone, seconds(zone.micros), std::to_string(zone.entries)});
  }
  return csv.release();
}

std::string occupancyCsv(const TrackReport& report) {
  CsvTextWriter csv;
  csv.addLine({"zone", "from_s", "to_s", "occupied_s", "mean_tags", "max_tags"});
  // Bins come grouped by zone and ascend in time within each; with no bins the table is the header
  // alone.
  for (const OccupancyBin& bin : report.occupancy) {
    csv.addLine({bin.zone, seconds(bin.fromMicros), seconds(bin.toMicros),
                 seconds(bin.occupiedMicros), fixed3(bin.meanTags), std::to_string(bin.maxTags)});
  }
  return csv.release();
}

std::string reportJson(const TrackReport& report, const std::string& session,
                       const std::string& frame, const ReportSettings& settings) {
  JsonWriter json;
  json.beginObject();
  json.key("session").string(session);
  json.key("frame").string(frame);
  // The threshold decides what counts as moving, so the moving and still times below can only be
  // read with it.
  json.key("speed_threshold_mps").decimal(fixed3(settings.movingMetresPerSecond));
  json.key("from_s").decimal(seconds(report.firstMicros));
  json.key("to_s").decimal(seconds(report.lastMicros));
  json.key("tags").beginArray();
  for (const TagReport& tag : report.tags) {
    json.beginObject();
    json.key("tag").string(tag.tag);
    json.key("name");
    // A tag without a name gets null here, while the CSV tables pass the empty string on.
    if (tag.name.empty()) {
      json.null();
    } else {
      json.string(tag.name);
    }
    json.key("distance_m").decimal(metres(tag.distanceMm));
    json.key("moving_s").decimal(seconds(tag.movingMicros));
    json.key("still_s").decimal(seconds(tag.stillMicros));
    json.key("peak_speed_mps").decimal(fixed3(tag.peakMetresPerSecond));
    json.key("mean_speed_mps").decimal(fixed3(tag.meanMetresPerSecond));
    json.key("first_t_s").decimal(seconds(tag.firstMicros));
    json.key("last_t_s").decimal(seconds(tag.lastMicros));
    json.key("zones").beginArray();
    for (const ZoneStay& zone : tag.zones) {
      json.beginObject();
      json.key("zone").string(zone.zone);
      json.key("time_s").decimal(seconds(zone.micros));
      // Counts are written as integers; the measured values are passed as text already rounded.
      json.key("entries").integer(zone.entries);
      json.endObject();
    }
    json.endArray();
    json.endObject();
  }
  json.endArray();
  json.key("occupancy").beginArray();
  for (const OccupancyBin& bin : report.occupancy) {
    json.beginObject();
    json.key("zone").string(bin.zone);
    json.key("from_s").decimal(seconds(bin.fromMicros));
    json.key("to_s").decimal(seconds(bin.toMicros));
    json.key("occupied_s").decimal(seconds(bin.occupiedMicros));
    json.key("mean_tags").decimal(fixed3(bin.meanTags));
    json.key("max_tags").integer(bin.maxTags);
    json.endObject();
  }
  json.endArray();
  json.endObject();
  return json.text() + "\n";
}

}  // namespace velk
