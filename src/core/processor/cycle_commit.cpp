#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "core/processor/tlv_processor.h"

namespace velk {
namespace {

constexpr double kRangingUnit = 4.617;
constexpr double kTagAnchorHeight = 700.0;
constexpr std::size_t kMinAnchorsPerRequest = 3;

// What one anchor heard of one tag in the open cycle.
struct Contribution {
  const AnchorInfo* anchor;
  const std::vector<int>* tofs;
};

}  // namespace

void TLVProcessor::updateAnchorInfo() {
  for (AnchorInfo& info : anchorInfos) {
    info.heardThisCycle = false;
    info.tagInfos.clear();
    info.cycleId = 0;
  }
}

void TLVProcessor::saveDataAndResetRows() {
  periodCounter = 0;

  if (anchorsLocated) {
    // The cycle id of the requests: the last non-zero cycle id among the anchor records.
    std::int64_t cycle = 0;
    for (const AnchorInfo& info : anchorInfos) {
      if (info.cycleId != 0) cycle = info.cycleId;
    }

    const std::vector<std::string> tags = seenTagIds;
    for (const std::string& tag : tags) {
      std::vector<Contribution> heardBy;
      std::size_t slots = 0;
      for (const AnchorInfo& info : anchorInfos) {
        if (!info.heardThisCycle || !info.isDidPresentInTags(tag)) continue;
        const TagInfo& heard = info.getTagInfo(tag);
        heardBy.push_back(Contribution{&info, &heard.tofs});
        slots = std::max(slots, heard.tofs.size());
      }

      if (heardBy.size() < kMinAnchorsPerRequest) {
        // Too few anchors for a position this cycle: the tag's rows are still stored below.
        diagnostics_.writeLine("anchors not enough");
        smoothTagData_miss();
        std::erase(seenTagIds, tag);
        continue;
      }

      // One request per ranging slot, from the anchors that reported a value in that slot.
      for (std::size_t slot = 0; slot < slots; ++slot) {
        WorkerRequest request;
        request.cycleID = cycle;
        request.start = std::chrono::system_clock::now();
        request.isCalledForAnchor = false;
        for (const Contribution& c : heardBy) {
          if (slot >= c.tofs->size()) continue;
          request.anchorsLoc.push_back(
              {c.anchor->position.x, c.anchor->position.y, kTagAnchorHeight});
          request.anchorsTof.push_back((*c.tofs)[slot] * kRangingUnit);
          request.part_anchors.push_back(c.anchor->did);
        }
        if (request.part_anchors.size() < kMinAnchorsPerRequest) continue;
        request.tagID = tag;
        request.row = static_cast<int>(slot);
        request.recalculate = 0;
        if (workerPort == nullptr) {
          diagnostics_.writeLine("no solver worker yet: positioning request for tag " + tag +
                                 " dropped");
          continue;
        }
        workerPort->send(std::move(request));
      }
    }
  }

  std::vector<TofDataTableCompanion> rows;
  rows.reserve(cycleRows.size());
  for (const auto& [key, row] : cycleRows) {
    rows.push_back(row);
    if (row.did && *row.did) smoothingWindows_.touch(**row.did);
  }
  try {
    database.insertData(rows);
  } catch (const std::exception& error) {
    diagnostics_.writeLine(std::string("cycle rows not stored: ") + error.what());
  }
  updateAnchorInfo();
  cycleRows.clear();
}

}  // namespace velk
