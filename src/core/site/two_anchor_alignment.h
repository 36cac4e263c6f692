#pragma once

#include <optional>

#include "core/site/site_frame.h"

namespace velk {

// The operator names where two surveyed anchors stand in the room; the rest of the layout follows
// them. Ranges alone cannot tell a layout from its mirror image, so the mirror is the operator's
// choice and the alignment only turns and moves. Lengths in millimetres.
struct TwoAnchorAlignment {
  SiteFrame frame;
  double surveyDistance = 0.0;  // between the two anchors as surveyed
  double siteDistance = 0.0;    // between the two positions entered
};

// The frame (with `mirrored` as given) that turns the survey's direction from the first anchor to
// the second onto the entered one and puts the midpoint of the two anchors onto the midpoint of
// the entered positions, so a small difference in length is shared by both ends. Nothing when
// either pair of points is closer than a millimetre or not finite: there is no direction to align.
std::optional<TwoAnchorAlignment> alignByTwoAnchors(Point2 surveyFirst, Point2 surveySecond,
                                                    Point2 siteFirst, Point2 siteSecond,
                                                    bool mirrored);

}  // namespace velk
