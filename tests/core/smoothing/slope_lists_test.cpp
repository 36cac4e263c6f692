#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "core/model/period_time.h"
#include "core/smoothing/slope_lists.h"
#include "core/smoothing/slope_screen.h"

namespace velk {
namespace {

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A tag's raw positions by (cycle, period), turned into a window's points as the smoothing does:
// the cycles from last - 9 to last, times counted from the first positioned cycle.
struct SimulatedWindow {
  std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>> positions;
  std::vector<std::pair<std::int64_t, std::int64_t>> repeated;  // rows stored twice
  std::int64_t last = 0;

  void pointsOf(std::vector<RawPoint>& points, std::vector<WindowPointId>& ids) const {
    points.clear();
    ids.clear();
    std::vector<
        std::pair<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>>>
        rows;
    for (const auto& entry : positions) {
      if (entry.first.first < last - 9 || entry.first.first > last) continue;
      rows.push_back(entry);
      for (const auto& again : repeated)
        if (again == entry.first) rows.push_back(entry);
    }
    if (rows.empty()) return;
    const std::int64_t base = rows.front().first.first;
    for (const auto& [key, value] : rows) {
      const std::int64_t t = (key.first - base) * kCycleTimeUnits + key.second * kPeriodTimeUnits;
      points.push_back(RawPoint{static_cast<double>(t), static_cast<double>(value.first),
                                static_cast<double>(value.second)});
      ids.push_back(WindowPointId{key.first, key.second, value.first, value.second});
    }
  }
};

void expectSameAsFromScratch(SlopeLists& lists, const SimulatedWindow& window, int step) {
  std::vector<RawPoint> points;
  std::vector<WindowPointId> ids;
  window.pointsOf(points, ids);
  const auto followed = lists.meanSlopes(points, ids);
  const auto fresh = meanSlopes(points);
  ASSERT_EQ(followed.size(), fresh.size()) << "step " << step;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    ASSERT_EQ(followed[i].has_value(), fresh[i].has_value()) << "step " << step << " point " << i;
    if (!fresh[i]) continue;
    ASSERT_TRUE(sameBits(followed[i]->mx, fresh[i]->mx)) << "step " << step << " point " << i;
    ASSERT_TRUE(sameBits(followed[i]->my, fresh[i]->my)) << "step " << step << " point " << i;
  }
}

// A tag walking through many cycles: positions arrive one by one, a few change, the window
// slides, the cycle counter jumps; every window's mean slopes equal those ordered from scratch,
// bit for bit.
TEST(SlopeLists, FollowingAWindowGivesTheMeanSlopesOfOrderingItAfresh) {
  struct Case {
    const char* name;
    std::int64_t firstCycle;
    std::int64_t spread;  // positions vary by this many mm
    bool repeats;         // some rows stored twice
  };
  const Case cases[] = {
      {"walking tag", 100, 3000, false},
      {"tag standing still (many equal slopes)", 5, 0, false},
      {"coarse positions (ties)", 7, 2, false},
      {"rows stored twice", 40, 3000, true},
      {"cycle ids near the top of the range", (std::int64_t{1} << 62), 3000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(42);
    SimulatedWindow window;
    window.last = c.firstCycle;
    SlopeLists lists;
    std::uniform_int_distribution<std::int64_t> value(-c.spread, c.spread);
    std::uniform_int_distribution<int> period(0, 15);
    std::uniform_int_distribution<int> action(0, 99);
    for (int step = 0; step < 1500; ++step) {
      const int what = action(random);
      if (what < 70) {  // a new raw position in the latest cycle
        window.positions[{window.last, period(random)}] = {5000 + step + value(random),
                                                           -2000 + value(random)};
      } else if (what < 80) {  // an older position changes
        const std::int64_t cycle = window.last - std::uniform_int_distribution<int>(0, 9)(random);
        window.positions[{cycle, period(random)}] = {value(random), value(random)};
      } else if (what < 97) {  // the next cycle
        window.last += 1;
      } else if (what < 98) {  // the counter jumps
        window.last += 25;
      } else if (c.repeats && !window.positions.empty()) {
        window.repeated.push_back(window.positions.rbegin()->first);
      }
      expectSameAsFromScratch(lists, window, step);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(SlopeLists, AnEmptyOrTinyWindowNeedsNoLists) {
  SlopeLists lists;
  EXPECT_TRUE(lists.meanSlopes({}, {}).empty());
  const std::vector<RawPoint> one{{0.0, 10.0, 20.0}};
  const std::vector<WindowPointId> oneId{{3, 0, 10, 20}};
  const auto slopes = lists.meanSlopes(one, oneId);
  ASSERT_EQ(slopes.size(), 1u);
  EXPECT_FALSE(slopes[0].has_value());
}

}  // namespace
}  // namespace velk
