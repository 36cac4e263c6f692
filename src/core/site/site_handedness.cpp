/*
 * Compares a new survey with the layout a site frame was aligned on, and returns the frame to use
 * with a verdict: same, mirrored, moved or unknown. holdSiteFrame pairs the anchors known to both,
 * measures the saved frame on the pairs and fits two new frames, one of each handedness. The
 * smaller sum of squared misses decides the handedness, and the worst single miss decides whether
 * the layout still matches.
 */
#include "core/site/site_handedness.h"

#include <algorithm>
#include <cmath>

namespace velk {
namespace {

struct Pair {
  std::string id;
  Point2 survey;  // the new survey's position
  Point2 site;    // where the anchor stood in the room
};

struct Fit {
  SiteFrame frame;
  double sumSquares = 0.0;
  double worstMm = 0.0;
  std::string worstAnchor;
};

// Needs fit.frame to be set already, since the misses are taken through it.
void measure(Fit& fit, const std::vector<Pair>& pairs) {
  fit.sumSquares = 0.0;
  fit.worstMm = 0.0;
  for (const Pair& pair : pairs) {
    const auto shown = fit.frame.toSite(pair.survey.x, pair.survey.y);
    const double miss = std::hypot(shown.x - pair.site.x, shown.y - pair.site.y);
    fit.sumSquares += miss * miss;
    // The first pair is taken even with a miss of 0, so a perfect fit still names an anchor.
    if (miss > fit.worstMm || fit.worstAnchor.empty()) {
      fit.worstMm = miss;
      fit.worstAnchor = pair.id;
    }
  }
}

// The least-squares turn and move of the (mirrored or not) survey onto the room's positions.
Fit bestFit(const std::vector<Pair>& pairs, bool mirrored) {
  // Both point sets are centred on their means first, which separates the turn from the move. The
  // survey's y is negated before anything else, in the order toSite applies its steps.
  double surveyX = 0, surveyY = 0, siteX = 0, siteY = 0;
  for (const Pair& pair : pairs) {
    surveyX += pair.survey.x;
    surveyY += mirrored ? -pair.survey.y : pair.survey.y;
    siteX += pair.site.x;
    siteY += pair.site.y;
  }
  // The list must not be empty, as the sums are divided by its size; holdSiteFrame passes at least
  // three pairs.
  const double n = static_cast<double>(pairs.size());
  surveyX /= n;
  surveyY /= n;
  siteX /= n;
  siteY /= n;
  double dot = 0, cross = 0;
  for (const Pair& pair : pairs) {
    const double px = pair.survey.x - surveyX;
    const double py = (mirrored ? -pair.survey.y : pair.survey.y) - surveyY;
    const double qx = pair.site.x - siteX;
    const double qy = pair.site.y - siteY;
    dot += px * qx + py * qy;
    cross += px * qy - py * qx;
  }
  Fit fit;
  fit.frame.mirrored = mirrored;
  // The angle that brings the centred sets closest. A survey point (1, 0) that belongs at (0, 1)
  // adds 0 to dot and 1 to cross, which gives a quarter turn.
  fit.frame.rotationRadians = std::atan2(cross, dot);
  const double c = std::cos(fit.frame.rotationRadians);
  const double s = std::sin(fit.frame.rotationRadians);
  // The move that puts the turned centre of the survey on the centre of the room's positions.
  fit.frame.offsetX = siteX - (c * surveyX - s * surveyY);
  fit.frame.offsetY = siteY - (s * surveyX + c * surveyY);
  measure(fit, pairs);
  return fit;
}

// Twice the largest triangle's area over the longest side, squared: how far the anchors stand
// from one line (millimetres). Handedness needs them off a line.
double spreadOffLine(const std::vector<Pair>& pairs) {
  // Each two anchors give a line, and the largest distance of an anchor from such a line is kept.
  // For (0, 0), (4000, 0) and (0, 3000) the result is 4000, from the line through the first and
  // third.
  double best = 0.0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    for (std::size_t j = i + 1; j < pairs.size(); ++j) {
      const double dx = pairs[j].site.x - pairs[i].site.x;
      const double dy = pairs[j].site.y - pairs[i].site.y;
      const double length = std::hypot(dx, dy);
      // Two anchors less than 1 mm apart give no usable direction, and a length of 0 would be
      // divided by below.
      if (length < 1.0) continue;
      for (const Pair& k : pairs) {
        const double off =
            std::abs(dx * (k.site.y - pairs[i].site.y) - dy * (k.site.x - pairs[i].site.x)) /
            length;
        best = std::max(best, off);
      }
    }
  }
  return best;
}

}  // namespace

HeldSiteFrame holdSiteFrame(const SiteFrame& saved, const std::vector<LocatedAnchor>& alignedOn,
                            const std::vector<LocatedAnchor>& surveyed, double toleranceMm) {
  std::vector<Pair> pairs;
  for (const LocatedAnchor& now : surveyed) {
    const auto then = std::find_if(alignedOn.begin(), alignedOn.end(),
                                   [&](const LocatedAnchor& a) { return a.id == now.id; });
    if (then == alignedOn.end()) continue;
    if (!std::isfinite(now.x) || !std::isfinite(now.y) || !std::isfinite(then->x) ||
        !std::isfinite(then->y))
      continue;
    // The room position is where the saved frame puts the old survey's point, so both fits aim at
    // the alignment as it was.
    pairs.push_back({now.id, {now.x, now.y}, saved.toSite(then->x, then->y)});
  }
  // Returned as it stands when the pairs cannot settle the handedness. With a tolerance of 100 mm
  // that is fewer than three pairs, or a spread below 200 mm.
  HeldSiteFrame held{saved, LayoutMatch::Unknown, 0.0, {}};
  // A mirror image of anchors in a line is the line itself: nothing tells them apart.
  if (pairs.size() < 3 || spreadOffLine(pairs) < 2.0 * toleranceMm) return held;

  Fit asSaved;
  asSaved.frame = saved;
  measure(asSaved, pairs);
  const Fit same = bestFit(pairs, saved.mirrored);
  const Fit mirror = bestFit(pairs, !saved.mirrored);
  // A tie keeps the saved handedness.
  const bool mirrored = mirror.sumSquares < same.sumSquares;
  // Within tolerance the saved frame stays exactly as it was, so small survey differences do not
  // shift the alignment. Only beyond it does the new fit of the same handedness take over.
  const Fit& chosen = mirrored ? mirror : (asSaved.worstMm <= toleranceMm ? asSaved : same);
  held.frame = chosen.frame;
  held.worstMissMm = chosen.worstMm;
  held.worstAnchor = chosen.worstAnchor;
  // A moved layout still gets the fitted frame, which may be the mirrored one. A miss equal to the
  // tolerance counts as a match.
  if (chosen.worstMm > toleranceMm) {
    held.match = LayoutMatch::Moved;
  } else {
    held.match = mirrored ? LayoutMatch::Mirrored : LayoutMatch::Same;
  }
  return held;
}

}  // namespace velk
