#pragma once

#include <set>
#include <string>

#include "app/map/map_model.h"

namespace velk {

// Keeps the map's trail filter across restarts: the one remembered is the model's from the
// start, and each change the operator makes (from the devices panel or the map's menu) is
// remembered as it is made.
class TrailFilterMemory {
 public:
  explicit TrailFilterMemory(MapModel& map);
  ~TrailFilterMemory();
  TrailFilterMemory(const TrailFilterMemory&) = delete;
  TrailFilterMemory& operator=(const TrailFilterMemory&) = delete;

 private:
  MapModel& map_;
  Observable::ObserverId observer_ = 0;
  std::set<std::string> remembered_;
};

}  // namespace velk
