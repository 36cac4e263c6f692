#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <vector>

#include "core/capture/capture.h"
#include "core/capture/look_ahead.h"

namespace velk {

// Where a timed record sits and what it says about itself; its bytes are read separately.
struct TimedRecordHeader {
  Micros time{0};
  std::uint32_t length = 0;  // at least 1: the bytes the record holds
  std::uint64_t offset = 0;  // of the record's header in the file
};

// Finds the records of a timed capture's body and steps over the spots where their framing broke.
//
// A header holds when its length is 1 to kMaxTimedRecordLength and its time is not before the
// previous record's (nor beyond the clock). A header that does not is a damaged spot: the bytes
// from it on are skipped to the next offset where kChainDepth headers in a row hold (or fewer
// reaching the end), and replaying goes on there. A record whose header holds but whose length
// leads to one that does not lost or gained bytes itself or broke the header after it: when the
// records pick up again inside it, it ends there; a record whose time runs ahead of what follows
// (records that fit after the time before it) is the damaged spot and is left out.
//
// A capture that ends inside a record whose header holds is cut, not damaged: the records before
// it are whole. The same bytes give the same records and spots, from a file or a pipe; a decision
// reads at most (kChainDepth + 2) whole records ahead, so a pipe's look-ahead stays bounded.
class TimedRecordFraming {
 public:
  static constexpr int kChainDepth = 3;

  // Reads `in` from offset `start` (the first record's header); with `limit`, as LookAhead.
  TimedRecordFraming(std::istream& in, std::uint64_t start, std::optional<std::uint64_t> limit);

  // The next record; absent at the end of the capture or at a cut. Its bytes stay readable
  // through bytes() until next() is called again. Throws CaptureError when reading fails.
  std::optional<TimedRecordHeader> next();
  // The current record's bytes, `length` of them.
  const std::uint8_t* bytes() const { return window_.at(payloadAt_); }

  const std::optional<CaptureCut>& cut() const { return cut_; }
  // Where the capture ends, once next() reached it.
  std::optional<std::uint64_t> end() const { return end_; }
  // The first kKeptDamage damaged spots; damageCount() counts them all.
  const std::vector<CaptureDamage>& damage() const { return damage_; }
  std::uint64_t damageCount() const { return damageCount_; }
  std::uint64_t skippedBytes() const { return skippedBytes_; }
  std::uint64_t recordCount() const { return recordCount_; }

  static constexpr std::size_t kKeptDamage = 1000;

 private:
  std::optional<TimedRecordHeader> holdingHeader(std::uint64_t offset, std::uint64_t after);
  bool chainHolds(std::uint64_t offset, std::uint64_t after);
  std::optional<std::uint64_t> findRecords(std::uint64_t from, std::optional<std::uint64_t> before,
                                           std::uint64_t after);
  bool timeRunsAhead(const TimedRecordHeader& header, std::uint64_t next);
  void note(const CaptureDamage& damage);

  LookAhead window_;
  std::uint64_t at_;            // where the next header should start
  std::uint64_t previous_ = 0;  // time of the last record handed out
  std::uint64_t payloadAt_ = 0;
  std::optional<CaptureCut> cut_;
  std::optional<std::uint64_t> end_;
  std::vector<CaptureDamage> damage_;
  std::uint64_t damageCount_ = 0;
  std::uint64_t skippedBytes_ = 0;
  std::uint64_t recordCount_ = 0;
};

}  // namespace velk
