#pragma once

#include <functional>
#include <string>

#include "core/output/mqtt_publisher.h"
#include "core/ports/output_sink.h"
#include "core/site/site_frame_file.h"
#include "core/site/site_handedness.h"

namespace velk::cli {

// Holds the live output's site positions to the site frame saved for the installation
// (--site-frame): after each survey, the frame kept for its anchors, in the handedness the site
// was aligned in (a survey may come out as the mirror image of the layout, which ranges cannot
// tell), is the frame positions are published in. Each survey's match is told in one line to
// `report` (standard error: the diagnostic lines stay as they are). A pipeline sink: it goes
// before the publisher, so the anchors go out in the frame chosen.
class SiteFrameHolder final : public OutputSink {
 public:
  using Report = std::function<void(const std::string& line)>;
  // `publisher` may be null (no live output): the lines still tell how each survey matched.
  SiteFrameHolder(SiteFrameFile file, MqttPublisher* publisher, Report report);

  void onLayout(const LayoutEvent& event) override;

 private:
  SiteFrameFile file_;
  MqttPublisher* publisher_;
  Report report_;
};

// What a survey's match with the saved layout means, in one line.
std::string layoutMatchLine(const HeldSiteFrame& held);

}  // namespace velk::cli
