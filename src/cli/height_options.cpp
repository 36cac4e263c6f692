/*
 * Declares the options that give device heights and merges their values. While the line is parsed,
 * the callbacks store into the object's three fields; heights() combines them afterwards. The
 * callbacks hold `this` and references to the fields, so the object must stay in place until
 * parsing is over.
 */
#include "cli/height_options.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "cli/usage_error.h"

namespace velk::cli {
namespace {

// One height for all anchors or all tags, in whole or decimal millimetres.
void heightOption(CommandLine& line, const std::string& name, const std::string& help,
                  std::optional<double>& target) {
  // Serves both the declaration and the error message, and has to agree with the limits tested
  // below.
  constexpr const char* kWhat = "a height in millimetres from 0 to 100000";
  // The name is copied because the callback outlives this call; the target is a reference to the
  // field to fill.
  line.option(name, "MM", help, kWhat,
              [name, &target](const std::string& value) -> std::optional<std::string> {
                double mm = 0.0;
                const char* end = value.data() + value.size();
                // from_chars ignores the locale and stops at the first character that does not
                // fit: "2450.5" is taken whole, while "2450mm" leaves ptr short of the end and is
                // refused. It also accepts "nan" and "inf", hence the isfinite test.
                const auto [ptr, ec] = std::from_chars(value.data(), end, mm);
                if (value.empty() || ec != std::errc() || ptr != end || !std::isfinite(mm) ||
                    mm < 0.0 || mm > 100000.0)
                  return notAValue(name, kWhat, value);
                target = mm;
                return std::nullopt;
              });
}

}  // namespace

void HeightOptions::declare(CommandLine& line) {
  line.option("--heights", "FILE",
              "the devices' heights, for the robust mode: a JSON file {\"anchor_height_mm\": "
              "2500, \"tag_height_mm\": 1000, \"anchors\": {\"A10001\": 2450}, \"tags\": "
              "{\"B70003\": 1400}}, every key optional, a device's own height before the "
              "common one. With the anchors' and a tag's heights the robust survey and positions "
              "solve in space with them; without, the robust mode estimates each tag's offset "
              "below the anchors from its ranges and says so on standard error",
              "a file name", [this](const std::string& value) -> std::optional<std::string> {
                try {
                  // When reading throws, the assignment does not happen and file_ keeps its
                  // earlier content.
                  file_ = readHeightsFile(value);
                } catch (const HeightsFileError& error) {
                  return std::string("--heights ") + error.what();
                }
                return std::nullopt;
              });
  heightOption(line, "--anchor-height", "every anchor's mounting height (before the file's)",
               anchorHeightMm_);
  heightOption(line, "--tag-height", "every tag's carrying height (before the file's)",
               tagHeightMm_);
}

InstallationHeights HeightOptions::heights() const {
  // Works on a copy, so the order of the options does not matter. With 2500 in the file and
  // --anchor-height 2600, the common height becomes 2600, but a device's own 2450 stays.
  InstallationHeights heights = file_;
  if (anchorHeightMm_) heights.anchorHeightMm = anchorHeightMm_;
  if (tagHeightMm_) heights.tagHeightMm = tagHeightMm_;
  return heights;
}

}  // namespace velk::cli
