/*
 * Turns survey figures into one-line text for diagnostics. Both describe functions build their
 * text by appending entries in container order and pass each floating-point figure through
 * formatSurveyNumber, while counts are printed as plain integers. An empty container gives "{}" or
 * "[]".
 */
#include "core/survey/survey_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace velk {

std::string formatSurveyNumber(double value) {
  // Non-finite values must leave before the suffix step below, which would otherwise turn "nan"
  // into "nan.0".
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text = error == std::errc() ? std::string(buffer.data(), end) : std::string("?");
  // 16.0 converts to "16" and becomes "16.0"; 812.6 already has a point, and 1e+20 has an
  // exponent, so neither is changed.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string describeSortedFinal(const OrderedMap<std::string, SettledPair>& sortedFinal) {
  std::string text = "{";
  bool first = true;
  for (const auto& [pair, entry] : sortedFinal) {
    if (!first) text += ", ";
    first = false;
    text += pair + ": {avgDist: " + formatSurveyNumber(entry.avgDist) +
            ", std: " + formatSurveyNumber(entry.deviation) +
            ", valid_ancs: " + formatIdList(entry.validAnchors) +
            ", rej: " + std::to_string(entry.rejected) +
            ", rejA: " + std::to_string(entry.rejectedA) +
            ", rejB: " + std::to_string(entry.rejectedB) +
            ", pairScore: " + formatSurveyNumber(entry.pairScore) + "}";
  }
  return text + "}";
}

std::string describeScoreEntries(const std::vector<ScoreEntry>& scores) {
  std::string text = "[";
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (i > 0) text += ", ";
    text += "{key: " + scores[i].key + ", score: " + formatSurveyNumber(scores[i].score) + "}";
  }
  return text + "]";
}

}  // namespace velk
