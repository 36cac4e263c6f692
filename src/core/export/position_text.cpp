/*
 * Turns position rows into CSV or JSON Lines text. Both forms start from the same text fields, so
 * a figure is rounded once and reads the same in either, and an empty string stands for an unknown
 * value. PositionTextWriter counts the rows to place the header and line breaks, so its pieces
 * must be written in the order returned, with finish called once after the last row.
 */
#include "core/export/position_text.h"

#include <cstdio>

#include "core/export/csv_writer.h"
#include "core/json/json_writer.h"
#include "core/runtime/utc_text.h"
#include "core/store/session_axis.h"

namespace velk {
namespace {

std::string residualText(double millimetres) {
  // Tenths of a millimetre: a residual is a quality figure, not a coordinate.
  char text[48];
  // For example, 12.34 gives "12.3".
  std::snprintf(text, sizeof text, "%.1f", millimetres);
  return text;
}

// The row's twelve values as text, empty where the session does not know them.
struct Fields {
  std::string timeUtc, tS, station, tag, name, x, y, rawX, rawY, mode, anchors, residual;
};

// Optional values that are not set leave their field as the empty string, which both writers below
// read as unknown.
Fields fieldsOf(const PositionRow& row) {
  Fields f;
  if (row.wallMicros) f.timeUtc = isoUtcText(*row.wallMicros);
  f.tS = secondsText(row.sessionMicros);
  f.station = row.station;
  f.tag = row.tag;
  f.name = row.name;
  f.x = metresText(row.xMm);
  f.y = metresText(row.yMm);
  // The raw coordinates appear as a pair or not at all.
  if (row.rawXMm && row.rawYMm) {
    f.rawX = metresText(*row.rawXMm);
    f.rawY = metresText(*row.rawYMm);
  }
  f.mode = row.mode;
  if (row.anchors) f.anchors = std::to_string(*row.anchors);
  if (row.residualMm) f.residual = residualText(*row.residualMm);
  return f;
}

}  // namespace

std::string positionCsvHeader() {
  return "time_utc,t_s,station,tag,name,x_m,y_m,raw_x_m,raw_y_m,mode,anchors,residual_mm";
}

std::string positionCsvLine(const PositionRow& row) {
  const Fields f = fieldsOf(row);
  std::string line;
  bool first = true;
  // The order must match positionCsvHeader, as nothing else ties a value to its column. Pointers
  // spare copying the strings.
  for (const std::string* field : {&f.timeUtc, &f.tS, &f.station, &f.tag, &f.name, &f.x, &f.y,
                                   &f.rawX, &f.rawY, &f.mode, &f.anchors, &f.residual}) {
    if (!first) line += ',';
    first = false;
    line += csvField(*field);
  }
  return line;
}

std::string positionJsonLine(const PositionRow& row) {
  const Fields f = fieldsOf(row);
  JsonWriter json;
  json.beginObject();
  const auto text = [&json](const char* key, const std::string& value) {
    json.key(key);
    if (value.empty()) {
      json.null();
    } else {
      json.string(value);
    }
  };
  // Takes the text already formatted rather than a double, so the decimals chosen in fieldsOf are
  // not worked out a second time.
  const auto number = [&json](const char* key, const std::string& value) {
    json.key(key);
    if (value.empty()) {
      json.null();
    } else {
      json.decimal(value);
    }
  };
  text("time_utc", f.timeUtc);
  number("t_s", f.tS);
  text("station", f.station);
  text("tag", f.tag);
  text("name", f.name);
  number("x_m", f.x);
  number("y_m", f.y);
  number("raw_x_m", f.rawX);
  number("raw_y_m", f.rawY);
  text("mode", f.mode);
  number("anchors", f.anchors);
  number("residual_mm", f.residual);
  json.endObject();
  return json.text();
}

std::string PositionTextWriter::add(const PositionRow& row) {
  // Counted before the text is made, so the first row sees 1.
  ++rows_;
  if (format_ == PositionFormat::JsonLines) return positionJsonLine(row) + "\n";
  // The break goes before each row, not after, because add cannot know which row is last. Two rows
  // give header, CR LF, row, then CR LF, row.
  return (rows_ == 1 ? positionCsvHeader() : std::string()) + "\r\n" + positionCsvLine(row);
}

std::string PositionTextWriter::finish() {
  // Without rows add never wrote the header, so it is written here; JSON Lines without rows stays
  // empty.
  if (format_ == PositionFormat::Csv && rows_ == 0) return positionCsvHeader();
  return {};
}

}  // namespace velk
