/*
 * Chooses, after each survey, the frame the live output's site positions go out in, and says in
 * one line how that came about. onLayout looks the saved frame up by the survey's anchor ids, has
 * holdSiteFrame weigh it against the layout it was aligned on, reports the result, then hands the
 * frame to the publisher.
 */
#include "cli/site_frame_holder.h"

#include <cstdio>

namespace velk::cli {

namespace {

std::string metres(double mm) {
  char text[32];
  // Millimetres in, metres out to two decimals: 1234 gives "1.23 m".
  std::snprintf(text, sizeof text, "%.2f m", mm / 1000.0);
  return text;
}

}  // namespace

SiteFrameHolder::SiteFrameHolder(SiteFrameFile file, MqttPublisher* publisher, Report report)
    : file_(std::move(file)), publisher_(publisher), report_(std::move(report)) {}

void SiteFrameHolder::onLayout(const LayoutEvent& event) {
  std::vector<std::string> ids;
  for (const LocatedAnchor& anchor : event.anchors) ids.push_back(anchor.id);
  const SavedSiteFrame* saved = siteFrameFor(file_, ids);
  if (saved == nullptr) {
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "" : ", ") + id;
    report_("site frame: none is kept for the anchors " + list +
            ": positions stay in the survey's frame");
    // Clears the frame, so that one set for an earlier survey does not stay on for anchors it was
    // not kept for.
    if (publisher_ != nullptr) publisher_->setSiteFrame(std::nullopt);
    return;
  }
  const SiteFrame base = saved->frame.value_or(SiteFrame{});
  // With no saved layout there is nothing to compare, so the saved frame is taken unchanged and
  // the match is Unknown.
  const HeldSiteFrame held = saved->alignedOn.empty()
                                 ? HeldSiteFrame{base, LayoutMatch::Unknown, 0.0, {}}
                                 : holdSiteFrame(base, saved->alignedOn, event.anchors);
  // This case has its own words because layoutMatchLine would blame too few common anchors, when
  // no layout was saved at all.
  report_(saved->alignedOn.empty()
              ? "site frame: it keeps no surveyed layout to tell this survey's handedness by; "
                "applied as saved"
              : layoutMatchLine(held));
  // Zones drawn over a layout never aligned keep the survey's frame, unless it came out mirrored.
  if (publisher_ != nullptr)
    publisher_->setSiteFrame(saved->frame || !held.frame.isIdentity()
                                 ? std::optional<SiteFrame>(held.frame)
                                 : std::nullopt);
}

std::string layoutMatchLine(const HeldSiteFrame& held) {
  // Stays empty when no worst anchor is named, so the Same and Mirrored lines then end without a
  // distance.
  const std::string off = held.worstAnchor.empty()
                              ? std::string()
                              : " (farthest anchor " + held.worstAnchor + ", " +
                                    metres(held.worstMissMm) + " from where it stood)";
  switch (held.match) {
    case LayoutMatch::Same:
      return "site frame: the survey matches the saved layout directly" + off;
    case LayoutMatch::Mirrored:
      return "site frame: the survey matches the saved layout mirrored" + off +
             "; site positions keep the saved handedness";
    case LayoutMatch::Moved:
      return "site frame: the survey matches the saved layout neither directly nor mirrored: "
             "anchor " +
             held.worstAnchor + " is " + metres(held.worstMissMm) +
             " from where it stood (an anchor was moved); align the site again";
    // Leaves the switch for the return below it, the one that covers an undecided match.
    case LayoutMatch::Unknown:
      break;
  }
  return "site frame: too few anchors in common with the saved layout, or all in a line, to tell "
         "this survey's handedness; applied as saved";
}

}  // namespace velk::cli
