#pragma once

#include <string>
#include <vector>

#include "core/store/tof_database.h"

namespace velk {

// Ranging values of one tag in one packet of an anchor.
struct TagInfo {
  std::string tagId;
  std::vector<int> tofs;
};

// Survey and per-cycle state of one anchor.
struct AnchorInfo {
  std::vector<TagInfo> tagInfos;
  bool heardThisCycle = false;
  Point2 position{0.0, 0.0};
  std::string did;
  std::int64_t cycleId = 0;
  bool isLocated = false;
  int anchorIndex = 0;

  bool isDidPresentInTags(const std::string& tagId) const {
    for (const auto& info : tagInfos) {
      if (info.tagId == tagId) return true;
    }
    return false;
  }
  // Callers ask isDidPresentInTags first.
  const TagInfo& getTagInfo(const std::string& tagId) const {
    for (const auto& info : tagInfos) {
      if (info.tagId == tagId) return info;
    }
    return tagInfos.front();
  }
};

// Smoothing state of one tag. Field names are the state map's keys.
struct TagTrack {
  std::vector<double> xuyu;  // latest accepted raw position x, y
  std::int64_t cycleID = 0;
  std::int64_t tof_miss = 0;
  std::vector<double> prev_xy;  // empty, or the last smoothed x, y
  std::int64_t prev_cycle = 0;
  std::int64_t smooth_miss = 0;
};

}  // namespace velk
