/*
 * Renders solver requests, alone or together with their reply, as one line of map text, and reads
 * the id out of either kind of message. Each toString builds on the key list shared by its request
 * type, so the text with an answer opens with the same keys in the same order, and the answer's
 * keys are appended before the map is closed. The helpers keep no state between calls.
 */
#include "core/solver/worker_messages.h"

#include "core/runtime/id_list.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace velk {
namespace {

// Numbers print the way the rest of the diagnostics print them: integral values keep a ".0",
// others use the shortest text that reads back as the same double.
std::string formatDouble(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  const double magnitude = std::fabs(v);
  // Zero is excluded because it is below 1e-6 and would otherwise print in scientific form; it
  // takes the fixed branch and becomes "0.0". The bounds also keep fixed text short enough for the
  // buffer: at most 21 digits stand before the point.
  const bool scientific = magnitude != 0.0 && (magnitude < 1e-6 || magnitude >= 1e21);
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, v,
                    scientific ? std::chars_format::scientific : std::chars_format::fixed);
  if (ec != std::errc{}) return "NaN";
  std::string text(buffer, end);
  if (scientific) {
    // "1e-07" -> "1e-7": no padding zeros in the exponent.
    const auto e = text.find('e');
    // Skips the 'e' and the sign, which to_chars always writes. The loop stops at the last digit,
    // so an exponent never loses all its digits, and "1e-10" stays as it is because its first
    // digit is not zero.
    std::size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  } else if (text.find('.') == std::string::npos) {
    // Reached for fixed text only: 5 prints as "5.0", while 1e21 stays "1e+21".
    text += ".0";
  }
  return text;
}

// Local date and time with microseconds: 2024-05-01T13:45:12.123456.
std::string formatTimestamp(Timestamp t) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<microseconds>(t.time_since_epoch());
  auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
  auto micros = sinceEpoch - seconds;
  // duration_cast cuts toward zero, so a time before the epoch leaves a negative remainder. For
  // -0.25 s the cast gives 0 s and -250000 us; borrowing one second makes that -1 s and 750000 us,
  // which the six-digit field can print.
  if (micros.count() < 0) {
    micros += std::chrono::seconds{1};
    seconds -= std::chrono::seconds{1};
  }
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  // Fills the caller's own tm instead of a buffer shared by the process, so several threads can
  // format times at once.
  if (localtime_r(&whole, &local) == nullptr) return "?";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long long>(micros.count()));
  return buffer;
}

template <class T, class Format>
std::string formatList(const std::vector<T>& values, Format format) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += format(values[i]);
  }
  return out + "]";
}

std::string formatPoint(const AnchorLocation& p) {
  return "[" + formatDouble(p[0]) + ", " + formatDouble(p[1]) + ", " + formatDouble(p[2]) + "]";
}

// Builds "{key: value, ...}" in the order of the add calls. Keys and values go in as given, with
// no quoting or escaping, so the text is for reading rather than for parsing back.
class MapText {
 public:
  void add(std::string_view key, const std::string& value) {
    text_ += first_ ? "{" : ", ";
    first_ = false;
    text_ += key;
    text_ += ": ";
    text_ += value;
  }
  // The closing brace goes on a copy, so the stored text stays open. With nothing added there is
  // no opening brace yet, hence the separate "{}".
  std::string finish() { return first_ ? "{}" : text_ + "}"; }

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace

namespace {

MapText anchorRequestKeys(const AnchorPlacementRequest& request) {
  MapText map;
  map.add("start", formatTimestamp(request.start));
  map.add("isCalledForAnchor", "true");
  map.add("anchorsLoc", formatList(request.anchorPositions, formatPoint));
  map.add("anchorsTof", formatList(request.anchorDistances, formatDouble));
  map.add("anchorIndex", std::to_string(request.anchorIndex));
  map.add("wrongAnchorCount", std::to_string(request.wrongAnchorCount));
  return map;
}

// `start` is a parameter because the two callers differ: the request alone shows its own start,
// the answered form shows the reply's.
MapText tagRequestKeys(const TagPositionRequest& request, Timestamp start) {
  MapText map;
  map.add("cycleID", std::to_string(request.cycleId));
  map.add("start", formatTimestamp(start));
  map.add("isCalledForAnchor", "false");
  map.add("anchorsLoc", formatList(request.anchorPositions, formatPoint));
  map.add("anchorsTof", formatList(request.anchorDistances, formatDouble));
  map.add("part_anchors", formatIdList(request.anchorIds));
  map.add("tagID", request.tagId);
  map.add("row", std::to_string(request.slot));
  map.add("recalculate", std::to_string(request.resolves));
  return map;
}

}  // namespace

std::string AnchorPlacementRequest::toString() const {
  return anchorRequestKeys(*this).finish();
}

std::string AnchorPlacementRequest::toString(const AnchorPlacementReply& answer) const {
  // The worker adds "result" before "end" to an anchor request.
  MapText map = anchorRequestKeys(*this);
  // An empty result leaves the key out altogether instead of printing "[]".
  if (!answer.result.empty()) map.add("result", formatList(answer.result, formatDouble));
  map.add("end", formatTimestamp(answer.end));
  return map.finish();
}

std::string TagPositionRequest::toString() const {
  return tagRequestKeys(*this, start).finish();
}

std::string TagPositionRequest::toString(const TagPositionReply& answer) const {
  // The worker stamps "start" again, then "end", then sets "result".
  MapText map = tagRequestKeys(*this, answer.start);
  map.add("end", formatTimestamp(answer.end));
  if (!answer.result.empty()) map.add("result", formatList(answer.result, formatDouble));
  return map.finish();
}

RequestId requestId(const SolverRequest& request) {
  // The lambda is instantiated for every alternative of the variant, so a new request type must
  // have an `id` of the same type to compile.
  return std::visit([](const auto& kind) { return kind.id; }, request);
}

RequestId answeredId(const SolverReply& reply) {
  return std::visit([](const auto& kind) { return kind.answers; }, reply);
}

}  // namespace velk
