/*
 * Rewords a settings problem by running an ordered list of phrase replacements over a copy of the
 * message, each applied to the result of the one before.
 */
#include "app/output/settings_wording.h"

#include <string_view>
#include <utility>

namespace velk {
namespace {

// `from` must not be empty, or the loop would never end. The search resumes behind the inserted
// text, so a replacement is not matched again.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string inSettingsWords(std::string problem) {
  // Whole phrases first, then the options by name, the longer names before "--mqtt" itself.
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"needs --mqtt URL", "needs a broker"},
      {"a file given with --mqtt-credentials", "the \"credentials file\""},
      {"with --mqtt-prefix", "in \"topic prefix\""},
      {"--mqtt-credentials", "credentials file"},
      {"--mqtt-prefix", "topic prefix"},
      {"--mqtt-qos", "QoS"},
      {"--mqtt-ca", "CA file"},
      {"--mqtt", "broker"},
  };
  for (const auto& [from, to] : kWords) replaceAll(problem, from, to);
  return problem;
}

}  // namespace velk
