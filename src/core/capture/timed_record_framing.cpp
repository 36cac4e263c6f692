#include "core/capture/timed_record_framing.h"

namespace velk {
namespace {

std::uint64_t readLe(const std::uint8_t* bytes, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

constexpr std::uint64_t kHeader = kTimedRecordHeaderSize;

}  // namespace

TimedRecordFraming::TimedRecordFraming(std::istream& in, std::uint64_t start,
                                       std::optional<std::uint64_t> limit)
    : window_(in, start, limit), at_(start) {}

std::optional<TimedRecordHeader> TimedRecordFraming::holdingHeader(std::uint64_t offset,
                                                                   std::uint64_t after) {
  if (!window_.has(offset, kHeader)) return std::nullopt;
  const std::uint8_t* bytes = window_.at(offset);
  const std::uint64_t time = readLe(bytes, 8);
  const std::uint64_t length = readLe(bytes + 8, 4);
  // The replay clock holds any time up to its end; a time beyond it cannot be represented.
  if (length == 0 || length > kMaxTimedRecordLength || time < after ||
      time > static_cast<std::uint64_t>(Micros::max().count())) {
    return std::nullopt;
  }
  return TimedRecordHeader{Micros(static_cast<Micros::rep>(time)),
                           static_cast<std::uint32_t>(length), offset};
}

bool TimedRecordFraming::chainHolds(std::uint64_t offset, std::uint64_t after) {
  for (int i = 0; i < kChainDepth; ++i) {
    // The end, a header cut by it or a record cut by it: nothing more to check.
    if (!window_.has(offset, kHeader)) return true;
    const auto header = holdingHeader(offset, after);
    if (!header) return false;
    if (!window_.has(offset, kHeader + header->length)) return true;
    after = static_cast<std::uint64_t>(header->time.count());
    offset += kHeader + header->length;
  }
  return true;
}

std::optional<std::uint64_t> TimedRecordFraming::findRecords(std::uint64_t from,
                                                             std::optional<std::uint64_t> before,
                                                             std::uint64_t after) {
  for (std::uint64_t offset = from; !before || offset < *before; ++offset) {
    if (!window_.has(offset, kHeader)) return std::nullopt;
    // Records pick up again at a whole record: any bytes near the end would pass for a cut one.
    const auto header = holdingHeader(offset, after);
    if (header && window_.has(offset, kHeader + header->length) && chainHolds(offset, after)) {
      return offset;
    }
    // Skipped bytes are never read again; a record being cut short still is.
    if (!before) window_.dropBefore(offset);
  }
  return std::nullopt;
}

// The record at `next` does not fit after `header`. Either `header`'s time ran ahead or the next
// one's went back: the record after both tells, fitting after the next one's time and not after
// `header`'s when `header` is the one. Without that record (the end) `header` stands.
bool TimedRecordFraming::timeRunsAhead(const TimedRecordHeader& header, std::uint64_t next) {
  const auto following = holdingHeader(next, previous_);
  if (!following || !window_.has(next, kHeader + following->length)) return false;
  const std::uint64_t afterFollowing = next + kHeader + following->length;
  return holdingHeader(afterFollowing, static_cast<std::uint64_t>(following->time.count())) &&
         !holdingHeader(afterFollowing, static_cast<std::uint64_t>(header.time.count()));
}

void TimedRecordFraming::note(const CaptureDamage& damage) {
  ++damageCount_;
  skippedBytes_ += damage.skipped;
  if (damage_.size() < kKeptDamage) damage_.push_back(damage);
}

std::optional<TimedRecordHeader> TimedRecordFraming::next() {
  if (end_) return std::nullopt;
  window_.dropBefore(at_);
  for (;;) {
    if (!window_.has(at_, 1)) break;
    if (!window_.has(at_, kHeader)) {
      cut_ = CaptureCut{at_, window_.end() - at_};
      break;
    }
    const auto header = holdingHeader(at_, previous_);
    if (!header) {
      const std::optional<std::uint64_t> resume = findRecords(at_ + 1, std::nullopt, previous_);
      const std::uint64_t until = resume ? *resume : window_.end();
      note({at_, until - at_, 0});
      at_ = until;
      continue;
    }
    const std::uint64_t next = at_ + kHeader + header->length;
    if (!window_.has(at_, kHeader + header->length)) {
      // A cut at the very end: a recording stopped inside its last record.
      cut_ = CaptureCut{at_, window_.end() - at_};
      break;
    }
    std::uint64_t end = next;
    const auto headerTime = static_cast<std::uint64_t>(header->time.count());
    if (window_.has(next, kHeader) && !holdingHeader(next, headerTime)) {
      if (timeRunsAhead(*header, next)) {
        note({at_, next - at_, 0});
        at_ = next;
        continue;
      }
      // A byte lost inside this record: the next one starts within what its length claims.
      if (const auto resume = findRecords(at_ + kHeader + 1, next, headerTime)) {
        end = *resume;
        note({at_, 0, next - end});
      }
    }
    TimedRecordHeader record = *header;
    record.length = static_cast<std::uint32_t>(end - at_ - kHeader);
    payloadAt_ = at_ + kHeader;
    previous_ = headerTime;
    at_ = end;
    ++recordCount_;
    return record;
  }
  end_ = window_.end();
  return std::nullopt;
}

}  // namespace velk
