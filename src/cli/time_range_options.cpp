/*
 * Turns --from and --to into one session range in two steps: the takers store microseconds while
 * the command line is parsed, then read checks them together. So read must come after parsing.
 */
#include "cli/time_range_options.h"

#include "cli/seconds_option.h"

namespace velk::cli {

ValueTaker secondsTaker(const std::string& name, std::int64_t& micros) {
  // `micros` is held by reference and written only when the value is valid; the object that owns
  // it must stay in place until parsing ends.
  return [name, &micros](const std::string& value) -> std::optional<std::string> {
    const std::optional<std::int64_t> taken = secondsOptionMicros(value);
    if (!taken)
      return name + " " + value + ": not a number of seconds (a decimal number, 0 or more)";
    micros = *taken;
    return std::nullopt;
  };
}

void TimeRangeOptions::declare(CommandLine& line, const std::string& what) {
  line.option("--from", "S",
              "only the " + what +
                  " of the cycles opened S seconds or more after the session's first cycle (a "
                  "decimal number, e.g. 90 or 12.5)",
              "a number of seconds", secondsTaker("--from", fromMicros_));
  line.option("--to", "S",
              "only the " + what +
                  " of the cycles opened less than S seconds after the first "
                  "cycle",
              "a number of seconds", secondsTaker("--to", toMicros_));
}

std::optional<std::string> TimeRangeOptions::read(const CommandLine& line) {
  if (!line.given("--from") && !line.given("--to")) return std::nullopt;
  SessionTimeRange range;
  range.fromMicros = fromMicros_;
  if (line.given("--to")) {
    // The end is exclusive, so equal times would select nothing and are refused. Without --from
    // the start is 0, so --to 0 alone is refused too.
    if (toMicros_ <= fromMicros_) return std::string("--to must be later than --from");
    range.toMicros = toMicros_;
  }
  range_ = range;
  return std::nullopt;
}

}  // namespace velk::cli
