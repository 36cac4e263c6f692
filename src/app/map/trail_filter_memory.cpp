#include "app/map/trail_filter_memory.h"

#include "app/shell/remembered_view.h"

namespace velk {

TrailFilterMemory::TrailFilterMemory(MapModel& map)
    : map_(map), remembered_(rememberedTrailFilter()) {
  map_.setTrailFilter(remembered_);
  // The model tells of every change, most of them new points: only a new filter is written.
  observer_ = map_.addObserver([this] {
    if (map_.trailFilter() == remembered_) return;
    remembered_ = map_.trailFilter();
    rememberTrailFilter(remembered_);
  });
}

TrailFilterMemory::~TrailFilterMemory() {
  map_.removeObserver(observer_);
}

}  // namespace velk
