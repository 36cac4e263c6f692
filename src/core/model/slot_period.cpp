/*
 * Looks up a ranging slot's period, checking the signed row before the cast would turn a negative
 * into a huge index.
 */
#include "core/model/slot_period.h"

#include <stdexcept>
#include <string>

#include "core/protocol/protocol_constants.h"

namespace velk {

std::int64_t slotPeriod(std::int64_t row) {
  if (row < 0 || row >= static_cast<std::int64_t>(kSlotPeriods.size()))
    throw std::out_of_range("updateXuYu: row " + std::to_string(row) + " is not 0 to 3");
  return kSlotPeriods[static_cast<std::size_t>(row)];
}

}  // namespace velk
