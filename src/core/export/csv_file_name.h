#pragma once

#include <filesystem>
#include <string>

namespace velk {

// A local date and time to the minute, as the export names its file.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;   // 0 to 23
  int minute = 0;
};

// The workstation's local time now.
LocalTime currentLocalTime();

// Decimal text left-padded with "0" to at least two characters.
std::string zeroPadded(int value);

// "YYYYMMDD_HHMM_12345_SESSION_BLE.csv" for the given local time: two exports in the same minute
// share it, so exports pick their file through uniqueExportPath.
std::string exportFileName(const LocalTime& now);

// The generated name for `now` in `directory`, made unique when a file of that name is there:
// "…_BLE.csv", then "…_BLE_2.csv", "…_BLE_3.csv" and so on, so an export never takes the name of
// an earlier one.
std::filesystem::path uniqueExportPath(const std::filesystem::path& directory,
                                       const LocalTime& now);

}  // namespace velk
