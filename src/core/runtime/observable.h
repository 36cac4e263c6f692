#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace velk {

// Keeps a list of observers and sends them a change notification on request.
class Observable {
 public:
  using ObserverId = std::uint64_t;

  ObserverId addObserver(std::function<void()> observer) {
    observers_.emplace_back(nextId_, std::move(observer));
    return nextId_++;
  }
  void removeObserver(ObserverId id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
  }
  void notifyListeners() {
    // Copy: an observer may add or remove observers while being notified.
    auto observers = observers_;
    for (auto& [id, observer] : observers) observer();
  }
  // Releases the observer list.
  void dispose() { observers_.clear(); }

 protected:
  ~Observable() = default;

 private:
  ObserverId nextId_ = 1;
  std::vector<std::pair<ObserverId, std::function<void()>>> observers_;
};

}  // namespace velk
