#include "core/export/csv_file_name.h"

#include <ctime>

namespace velk {

LocalTime currentLocalTime() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  // std::tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::string zeroPadded(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

std::string exportFileName(const LocalTime& now) {
  return std::to_string(now.year) + zeroPadded(now.month) + zeroPadded(now.day) + "_" +
         zeroPadded(now.hour) + zeroPadded(now.minute) + "_12345_SESSION_BLE.csv";
}

std::filesystem::path uniqueExportPath(const std::filesystem::path& directory,
                                       const LocalTime& now) {
  const std::filesystem::path first = directory / exportFileName(now);
  std::error_code ec;
  if (!std::filesystem::exists(first, ec)) return first;
  const std::string stem = first.stem().string();
  const std::string extension = first.extension().string();
  for (int suffix = 2;; ++suffix) {
    std::filesystem::path candidate = directory / (stem + "_" + std::to_string(suffix) + extension);
    if (!std::filesystem::exists(candidate, ec)) return candidate;
  }
}

}  // namespace velk
