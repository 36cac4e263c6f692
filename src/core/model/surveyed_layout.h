#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/model/located_anchor.h"

namespace velk {

// One anchor of a finished survey, in the final frame (the lowest id at the origin, the next
// one on the positive x axis).
struct SurveyedAnchor {
  std::string id;
  double x = 0.0;
  double y = 0.0;
  int surveyIndex = 0;   // its place in the survey's order (0 for an anchor it could not place)
  bool located = false;  // false: rejected; it kept (0, 0) and was moved with the frame
  bool operator==(const SurveyedAnchor&) const = default;
};

// The located layout: every anchor the survey ranked, sorted by id.
struct SurveyedLayout {
  std::vector<SurveyedAnchor> anchors;

  const SurveyedAnchor* find(const std::string& id) const {
    auto it = std::find_if(anchors.begin(), anchors.end(),
                           [&](const SurveyedAnchor& a) { return a.id == id; });
    return it == anchors.end() ? nullptr : &*it;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> result;
    for (const SurveyedAnchor& a : anchors) result.push_back(a.id);
    return result;
  }
  // The located anchors in the order the survey placed them.
  std::vector<LocatedAnchor> locatedInSurveyOrder() const {
    std::vector<const SurveyedAnchor*> located;
    for (const SurveyedAnchor& a : anchors)
      if (a.located) located.push_back(&a);
    std::stable_sort(located.begin(), located.end(),
                     [](const auto* a, const auto* b) { return a->surveyIndex < b->surveyIndex; });
    std::vector<LocatedAnchor> result;
    for (const SurveyedAnchor* a : located) result.push_back(LocatedAnchor{a->id, a->x, a->y});
    return result;
  }
};

}  // namespace velk
