#pragma once

#include <optional>
#include <string>

#include "cli/command_line.h"
#include "core/store/session_axis.h"

namespace velk::cli {

// Takes a time in seconds (a decimal number, 0 or more) into `micros`; `name` is the option's.
ValueTaker secondsTaker(const std::string& name, std::int64_t& micros);

// --from S and --to S of the commands that read a stretch of a session: declared once with
// their help, read into a range once parsed.
class TimeRangeOptions {
 public:
  // `what` names what the range selects ("positions", "rows").
  void declare(CommandLine& line, const std::string& what);
  // The range asked for, nothing when neither option was given; the usage error when --to is
  // not after --from.
  std::optional<std::string> read(const CommandLine& line);
  const std::optional<SessionTimeRange>& range() const { return range_; }

 private:
  std::int64_t fromMicros_ = 0;
  std::int64_t toMicros_ = 0;
  std::optional<SessionTimeRange> range_;
};

}  // namespace velk::cli
