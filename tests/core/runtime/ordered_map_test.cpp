#include "core/runtime/ordered_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace velk {
namespace {

// Appends, prepends and replacements in a random mix, against a plain list of pairs: the order of
// the entries and what each key finds are the same after every step, and a value found before
// entries were added at either end is still where it was.
TEST(OrderedMap, KeepsInsertionOrderWithPrependsAndFindsEveryKey) {
  std::mt19937 random(3);
  for (int round = 0; round < 20; ++round) {
    OrderedMap<std::string, int> map;
    std::vector<std::pair<std::string, int>> model;
    const int* held = nullptr;
    std::string heldKey;
    for (int step = 0; step < 200; ++step) {
      const std::string key = "k" + std::to_string(random() % 60);
      const int value = step;
      const auto found = std::find_if(model.begin(), model.end(),
                                      [&](const auto& entry) { return entry.first == key; });
      switch (random() % 3) {
        case 0:  // append or replace
          map.set(key, value);
          if (found != model.end())
            found->second = value;
          else
            model.emplace_back(key, value);
          break;
        case 1:  // prepend unless there
          map.prependIfAbsent(key, value);
          if (found == model.end()) model.insert(model.begin(), {key, value});
          break;
        default:
          if (random() % 10 == 0) {
            map.clear();
            model.clear();
            held = nullptr;
          }
          break;
      }
      ASSERT_EQ(map.size(), model.size());
      std::size_t i = 0;
      for (const auto& [k, v] : map) {
        ASSERT_EQ(k, model[i].first) << "step " << step << ", entry " << i;
        ASSERT_EQ(v, model[i].second);
        ++i;
      }
      for (const auto& [k, v] : model) {
        const int* at = map.find(k);
        ASSERT_NE(at, nullptr) << k;
        ASSERT_EQ(*at, v);
      }
      EXPECT_EQ(map.find("absent"), nullptr);
      if (held != nullptr) {
        EXPECT_EQ(map.find(heldKey), held) << heldKey << " moved";
      } else if (!model.empty()) {
        heldKey = model.front().first;
        held = map.find(heldKey);
      }
    }
  }
}

}  // namespace
}  // namespace velk
