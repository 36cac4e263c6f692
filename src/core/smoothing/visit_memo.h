#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velk {

// What a smoothing visit to a tag starts from: the kind of pass, the last solved cycle, the
// window's content and the tag's smoothing state. Equal keys make equal visits.
struct VisitKey {
  bool catchUp = false;
  std::int64_t last = 0;
  std::uint64_t content = 0;
  std::int64_t lastSmoothedCycle = 0;
  std::int64_t lastRawCycle = 0;
  bool joined = false;  // whether x, y hold the last smoothed position
  double x = 0.0;
  double y = 0.0;
  // Plain == on the doubles: a NaN never matches, so such a visit is always made.
  bool operator==(const VisitKey&) const = default;
};

// What such a visit left behind.
struct VisitOutcome {
  std::int64_t lastSmoothedCycle = 0;
  std::optional<std::array<double, 2>> lastSmoothed;
  std::int64_t missesAdded = 0;
  bool reachedMissCheck = false;  // whether it went on to look at the misses
};

// The recent visits to one tag that wrote nothing, with what they left. The passes go round the
// same few states of a tag between two positions (a catch-up pass per tag and positioning reply,
// each visit stepping the state on and back again), so a visit is mostly one made before: its
// outcome is taken from here instead of being worked out again. A visit that writes the table
// forgets them all, as a write changes what a later visit with the same key would do.
class VisitMemo {
 public:
  const VisitOutcome* find(const VisitKey& key) {
    // Round and round the same states: the visit after the last one found comes next.
    if (last_ < kKept && entries_[last_].next < kKept) {
      const std::size_t predicted = entries_[last_].next;
      if (entries_[predicted].used && entries_[predicted].key == key) return hit(predicted);
    }
    for (std::size_t i = 0; i < kKept; ++i)
      if (entries_[i].used && entries_[i].key == key) return hit(i);
    return nullptr;
  }

  void remember(const VisitKey& key, const VisitOutcome& outcome) {
    const std::size_t slot = next_;
    next_ = (next_ + 1) % kKept;
    for (Entry& entry : entries_)
      if (entry.next == slot) entry.next = kKept;
    entries_[slot] = Entry{true, key, outcome, kKept};
    link(slot);
  }

  void clear() {
    entries_ = {};
    last_ = kKept;
    next_ = 0;
  }

 private:
  static constexpr std::size_t kKept = 8;
  struct Entry {
    bool used = false;
    VisitKey key;
    VisitOutcome outcome;
    std::size_t next = kKept;  // the entry found after this one last time
  };

  const VisitOutcome* hit(std::size_t index) {
    link(index);
    return &entries_[index].outcome;
  }
  void link(std::size_t index) {
    if (last_ < kKept) entries_[last_].next = index;
    last_ = index;
  }

  std::array<Entry, kKept> entries_{};
  std::size_t last_ = kKept;  // the entry found or kept last, kKept: none
  std::size_t next_ = 0;      // where the next one is kept (the oldest, once full)
};

}  // namespace velk
