#pragma once

#include <QTemporaryDir>

#include "app/shell/operator_feeds.h"
#include "app_fixture.h"

namespace velk::test {

// The application's instances with the operator's feeds: the map's model, the status figures and
// on-screen messages, with site frames saved in a fresh directory.
struct MapFixture : AppFixture {
  QTemporaryDir configDir;
  ScreenMessages messages;
  OperatorFeeds feeds{loop, processor, service, diagnostics, messages, siteFramesFile()};

  MapFixture() { context.feeds = &feeds; }
  QString siteFramesFile() const { return configDir.filePath("site-frames.json"); }

  static LayoutEvent layout(std::vector<LocatedAnchor> anchors) { return {0, std::move(anchors)}; }
  RawPositionEvent raw(const std::string& tag, std::int64_t x, std::int64_t y) {
    RawPositionEvent event;
    event.timeMicros = feeds.nowMicros();
    event.tagId = tag;
    event.x = x;
    event.y = y;
    return event;
  }
};

}  // namespace velk::test
