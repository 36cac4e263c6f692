#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/located_anchor.h"
#include "core/site/site_frame.h"

namespace velk {

// Ranges alone cannot tell a layout from its mirror image, so a new survey of the same anchors
// may come out mirrored. What the site frame was aligned on can: the anchors' surveyed positions
// then, turned into the room by the saved frame, are where they stand. A new survey is matched to
// them both ways round (a turn and a move, with and without a mirror), and the way that fits
// keeps the site in the handedness it was aligned in.
enum class LayoutMatch {
  Same,      // the new survey has the handedness the site frame was aligned on
  Mirrored,  // it came out as the mirror image; the frame shown mirrors it back
  Moved,     // neither fits within the tolerance: an anchor was moved, align again
  Unknown,   // too few anchors in common, or all in a line: nothing to tell handedness by
};

struct HeldSiteFrame {
  SiteFrame frame;  // the frame to show, align and publish the new survey in
  LayoutMatch match = LayoutMatch::Unknown;
  // How far the farthest anchor lies from where it stood, in the frame chosen (millimetres).
  double worstMissMm = 0.0;
  std::string worstAnchor;
};

// An anchor farther than this from where it stood was moved (or the survey failed it): the
// survey's own scatter is a few centimetres, a mirror image metres.
inline constexpr double kAnchorMovedToleranceMm = 500.0;

// The frame that puts `surveyed` (the new survey) where `alignedOn` (the survey the saved frame
// was aligned on) stood in the room under `saved`. The saved frame itself when it still fits, so
// a repeated survey changes nothing; otherwise the best turn and move of the handedness that fits
// better. Anchors are matched by id; those in one list only are left out.
HeldSiteFrame holdSiteFrame(const SiteFrame& saved, const std::vector<LocatedAnchor>& alignedOn,
                            const std::vector<LocatedAnchor>& surveyed,
                            double toleranceMm = kAnchorMovedToleranceMm);

}  // namespace velk
