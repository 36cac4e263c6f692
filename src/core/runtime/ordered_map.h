#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

namespace velk {

// A map that keeps its keys in insertion order, with constant-time lookup by key, appending and
// prepending. References to values stay valid as entries are added at either end.
template <class Key, class Value>
class OrderedMap {
 public:
  using Entry = std::pair<Key, Value>;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() {
    entries_.clear();
    index_.clear();
    prepended_ = 0;
  }

  Value* find(const Key& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[place(it->second)].second;
  }
  const Value* find(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[place(it->second)].second;
  }
  bool contains(const Key& key) const { return index_.count(key) != 0; }

  // Replaces the value of an existing key in place, or appends a new entry.
  Value& set(const Key& key, Value value) {
    if (Value* existing = find(key)) {
      *existing = std::move(value);
      return *existing;
    }
    index_.emplace(key, static_cast<std::ptrdiff_t>(entries_.size()) - prepended_);
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }

  // Puts a new key first; an existing key keeps its value and its place.
  void prependIfAbsent(const Key& key, Value value) {
    if (contains(key)) return;
    entries_.emplace_front(key, std::move(value));
    ++prepended_;
    index_.emplace(key, -prepended_);
  }

  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  const std::deque<Entry>& entries() const { return entries_; }

 private:
  // An entry's place is what the index holds plus the entries prepended since the map was last
  // cleared: a prepend moves every place on by one without touching the index.
  std::size_t place(std::ptrdiff_t held) const {
    return static_cast<std::size_t>(held + prepended_);
  }

  std::deque<Entry> entries_;
  std::unordered_map<Key, std::ptrdiff_t> index_;
  std::ptrdiff_t prepended_ = 0;
};

}  // namespace velk
