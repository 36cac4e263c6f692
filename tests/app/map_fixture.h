#pragma once

#include "app/shell/operator_feeds.h"
#include "app/shell/remembered_view.h"
#include "app_fixture.h"

namespace velk::test {

// The application's instances with the operator's feeds: the map's model, the status figures and
// on-screen messages, with site frames saved in a fresh directory.
struct MapFixture : AppFixture {
  OperatorFeeds feeds{loop, host, view, diagnostics, messages, siteFramesFile()};

  MapFixture() {
    context.feeds = &feeds;
    screenSinks = {&feeds.map()};
    // Each test's map starts following its content, whatever an earlier test left zoomed.
    rememberMapZoom(std::nullopt);
  }
  ~MapFixture() { screenSinks.clear(); }
  // What the pipeline's status says after its first frame pass: the survey is due in 15 s.
  void armSurvey() {
    view.statusFigures.survey = PipelineStatus::Survey::Armed;
    view.statusFigures.nowMicros = loop.now().count();
    view.statusFigures.surveyDueMicros = view.statusFigures.nowMicros + kSurveyDelayMicros;
  }
  QString siteFramesFile() const { return dir.filePath("site-frames.json"); }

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
