/*
 * Writes the truth of a simulated scene as a JSON document, piece by piece. The constructor writes
 * the settings, anchors and tags and leaves the cycles array open, addCycle appends one element to
 * it, and finish closes it. Small helpers build the text of points, lists and strings, and
 * formatFixed gives fractional numbers their fixed form. The document is not valid JSON until
 * finish has run, and the output stream has to outlive the writer.
 */
#include "sim/truth_json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace velk::sim {
namespace {

// Lengths are written to a tenth of a millimetre.
constexpr int kMmDecimals = 1;
// Shares and rates are often far below 1, so they need more places than lengths: 0.02 is written
// as 0.020000.
constexpr int kRateDecimals = 6;

std::string mm(double value) {
  return formatFixed(value, kMmDecimals);
}

// Puts a backslash before each quote and backslash, so neither can end the string early or start
// an escape.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The field callback returns finished JSON text, which is inserted as it is; a field that needs
// quotes must add them itself. An empty list gives "[]".
template <typename Values, typename Field>
std::string array(const Values& values, Field field) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += field(values[i]);
  }
  return out + "]";
}

std::string point(const Vec2& p) {
  return "{\"x\": " + mm(p.x) + ", \"y\": " + mm(p.y) + "}";
}

std::string point(const Vec3& p) {
  return "{\"x\": " + mm(p.x) + ", \"y\": " + mm(p.y) + ", \"z\": " + mm(p.z) + "}";
}

// Stores a path as two parallel lists in which equal positions belong to the same period: (1, 2)
// and (3, 4) become {"x": [1.0, 3.0], "y": [2.0, 4.0]}.
template <typename Points>
std::string track(const Points& points) {
  return "{\"x\": " + array(points, [](const Vec2& p) { return mm(p.x); }) +
         ", \"y\": " + array(points, [](const Vec2& p) { return mm(p.y); }) + "}";
}

}  // namespace

std::string formatFixed(double value, int decimals) {
  // Nine places keep the scale at or below 1,000,000,000 and its integer arithmetic well inside 64
  // bits.
  if (decimals < 0 || decimals > 9) throw std::invalid_argument("decimals must be 0 to 9");
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(value)) throw std::invalid_argument("cannot write a non-finite number");
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // Works on the magnitude and adds the sign later: -2.25 with one decimal scales to 22.5, rounds
  // to 23 and comes out as "-2.3".
  const double scaled = std::round(std::abs(value) * static_cast<double>(scale));
  // The bound lies just under the largest 64-bit signed integer, about 9.22e18, so the cast below
  // cannot overflow.
  if (scaled >= 9.0e18) throw std::invalid_argument("number too large to write");
  const auto units = static_cast<std::int64_t>(scaled);
  // The sign depends on the rounded units, so -0.04 with one decimal becomes "0.0".
  std::string out = units != 0 && value < 0 ? "-" : "";
  out += std::to_string(units / scale);
  if (decimals > 0) {
    // The remainder loses its leading zeros and has to be padded: 4.05 with three decimals is 4050
    // units, whose remainder "50" becomes "050".
    std::string fraction = std::to_string(units % scale);
    out += "." + std::string(static_cast<std::size_t>(decimals) - fraction.size(), '0') + fraction;
  }
  return out;
}

// Integers go through std::to_string because a stream's own locale could insert digit grouping.
// The scene is read here and not kept.
TruthJsonWriter::TruthJsonWriter(std::ostream& out, const Scene& scene) : out_(out) {
  const SceneConfig& c = scene.config();
  out_ << "{\n"
       << "  \"format\": \"velk-sim-truth\",\n"
       << "  \"version\": 1,\n"
       << "  \"seed\": " << std::to_string(c.seed) << ",\n"
       << "  \"cycleUs\": " << std::to_string(static_cast<std::int64_t>(c.cycleMs) * 1000) << ",\n"
       << "  \"periodsPerCycle\": " << std::to_string(kPeriodsPerCycle) << ",\n"
       << "  \"startCycleId\": " << std::to_string(c.startCycleId) << ",\n"
       << "  \"mmPerUnit\": " << formatFixed(kMmPerRangingUnit, 3) << ",\n"
       << "  \"room\": {\"widthMm\": " << mm(c.roomWidthMm)
       << ", \"depthMm\": " << mm(c.roomDepthMm) << "},\n"
       << "  \"realism\": {\"noiseMm\": " << mm(c.noiseMm)
       << ", \"nlosRate\": " << formatFixed(c.nlosRate, kRateDecimals)
       << ", \"nlosBiasMm\": " << mm(c.nlosBiasMm)
       << ", \"dropRate\": " << formatFixed(c.dropRate, kRateDecimals)
       << ", \"impactRate\": " << formatFixed(c.impactRate, kRateDecimals)
       << ", \"anchorHeightSpreadMm\": " << mm(c.anchorHeightSpreadMm)
       << ", \"noisePerMetreMm\": " << mm(c.noisePerMetreMm)
       << ", \"rangeLimitMm\": " << mm(c.rangeLimitMm)
       << ", \"nlosEpisodesPerS\": " << formatFixed(c.nlosEpisodesPerS, kRateDecimals)
       << ", \"anchorLinkEpisodes\": " << (c.anchorLinkEpisodes ? "true" : "false") << "},\n"
       << "  \"anchors\": [";
  // Anchors are placed in id order, so this list is sorted by id as well.
  const auto& anchors = scene.anchors();
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    const AnchorPlacement& a = anchors[i];
    // The frame is two-dimensional, so the height appears in the placed position but not in the
    // normalised one.
    const Vec2 normalised = scene.frame().apply({a.position.x, a.position.y});
    out_ << (i > 0 ? "," : "") << "\n    {\"id\": " << quoted(a.idText)
         << ", \"placed\": " << point(a.position) << ", \"normalised\": " << point(normalised)
         << "}";
  }
  out_ << "\n  ],\n  \"tags\": [";
  const auto& tags = scene.tags();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    out_ << (i > 0 ? "," : "") << "\n    {\"id\": " << quoted(tags[i].idText)
         << ", \"heightMm\": " << mm(tags[i].heightMm) << "}";
  }
  out_ << "\n  ],\n  \"cycles\": [";
}

void TruthJsonWriter::addCycle(const CycleTruth& cycle) {
  if (finished_) throw std::logic_error("truth document already finished");
  // The comma goes in front of each cycle except the first, so no cycle needs to know whether
  // another follows.
  out_ << (firstCycle_ ? "" : ",") << "\n    {\"index\": " << std::to_string(cycle.index)
       << ", \"cycleId\": " << std::to_string(cycle.cycleId) << ", \"periodUs\": "
       << array(cycle.periodTimes, [](Micros t) { return std::to_string(t.count()); })
       << ", \"tags\": [";
  for (std::size_t i = 0; i < cycle.tags.size(); ++i) {
    const TagCycleTruth& tag = cycle.tags[i];
    out_ << (i > 0 ? ", " : "") << "{\"id\": " << quoted(tag.tagId)
         << ", \"placed\": " << track(tag.room) << ", \"normalised\": " << track(tag.normalised)
         << "}";
  }
  out_ << "], \"impacts\": [";
  for (std::size_t i = 0; i < cycle.impacts.size(); ++i) {
    const ImpactTruth& impact = cycle.impacts[i];
    out_ << (i > 0 ? ", " : "") << "{\"anchor\": " << quoted(impact.anchorId)
         << ", \"tag\": " << quoted(impact.tagId)
         << ", \"period\": " << std::to_string(impact.period)
         << ", \"hco\": " << std::to_string(impact.hco)
         << ", \"mby\": " << std::to_string(impact.mby) << "}";
  }
  out_ << "]}";
  firstCycle_ = false;
}

void TruthJsonWriter::finish() {
  // A second call does nothing, whereas addCycle after finish throws.
  if (finished_) return;
  // With no cycles the bracket closes on the same line as "[]"; otherwise it gets a line of its
  // own.
  out_ << (firstCycle_ ? "]\n}\n" : "\n  ]\n}\n");
  finished_ = true;
}

}  // namespace velk::sim
