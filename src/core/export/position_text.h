#pragma once

#include <string>

#include "core/export/position_rows.h"

namespace velk {

// The forms `velk-cli export --positions` writes: CSV in the table's dialect (see csv_writer.h)
// or JSON Lines, one object per row with the same keys in the same order. Metres with three
// decimals, seconds with three, the wall time as ISO 8601 UTC with milliseconds; what the
// session does not know is an empty field (CSV) or null (JSON).
enum class PositionFormat { Csv, JsonLines };

// time_utc,t_s,station,tag,name,x_m,y_m,raw_x_m,raw_y_m,mode,anchors,residual_mm
std::string positionCsvHeader();
// One row's CSV line, without a line break.
std::string positionCsvLine(const PositionRow& row);
// One row's JSON object, without a line break.
std::string positionJsonLine(const PositionRow& row);

// Writes the rows in one of the forms to a sink of text pieces: CSV lines joined by CR LF with
// none after the last, or JSON Lines with a line feed after each.
class PositionTextWriter {
 public:
  explicit PositionTextWriter(PositionFormat format) : format_(format) {}
  // The text to write for the row (the header comes before the first CSV row).
  std::string add(const PositionRow& row);
  // The text that ends the output: the header of a CSV without rows.
  std::string finish();
  std::int64_t rows() const { return rows_; }

 private:
  PositionFormat format_;
  std::int64_t rows_ = 0;
};

}  // namespace velk
