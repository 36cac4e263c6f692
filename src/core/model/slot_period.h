#pragma once

#include <cstdint>

namespace velk {

// The period row of ranging slot `row` (0 to 3), where its raw position is stored. Throws
// std::out_of_range for any other slot.
std::int64_t slotPeriod(std::int64_t row);

}  // namespace velk
