#include "core/capture/look_ahead.h"

#include "core/capture/capture.h"

namespace velk {

LookAhead::LookAhead(std::istream& in, std::uint64_t start, std::optional<std::uint64_t> limit)
    : in_(&in), limit_(limit), base_(start) {}

bool LookAhead::has(std::uint64_t offset, std::uint64_t count) {
  const std::uint64_t want = offset + count;
  if (want <= end()) return true;
  if (ended_) return false;
  std::uint64_t upTo = want;
  if (limit_ && upTo > *limit_) upTo = *limit_;
  if (upTo > end()) {
    const std::uint64_t missing = upTo - end();
    const std::size_t before = held_.size();
    held_.resize(before + static_cast<std::size_t>(missing));
    in_->read(reinterpret_cast<char*>(held_.data() + before),
              static_cast<std::streamsize>(missing));
    const auto got = static_cast<std::size_t>(in_->gcount());
    held_.resize(before + got);
    if (in_->bad()) throw CaptureError("read failed");
    if (got < missing) {
      ended_ = true;
      if (limit_)
        throw CaptureError("the capture ended early: it is shorter than when it was opened");
    }
  }
  if (limit_ && end() == *limit_) ended_ = true;
  return want <= end();
}

const std::uint8_t* LookAhead::at(std::uint64_t offset) const {
  return held_.data() + dropped_ + static_cast<std::size_t>(offset - base_);
}

void LookAhead::dropBefore(std::uint64_t offset) {
  if (offset <= base_) return;
  const std::uint64_t gone = std::min<std::uint64_t>(offset, end()) - base_;
  dropped_ += static_cast<std::size_t>(gone);
  base_ += gone;
  // The held bytes move down only now and then: a capture holds tens of thousands of records.
  if (dropped_ >= (1u << 16) && dropped_ * 2 >= held_.size()) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(dropped_));
    dropped_ = 0;
  }
}

}  // namespace velk
