#pragma once

#include <array>
#include <cstdint>

namespace velk {

// Millimetres per ranging unit: every ranging value the radio reports is read times this.
inline constexpr double kMmPerRangingUnit = 4.617;

// A cycle has 16 periods; each device reports in its own.
inline constexpr int kPeriodsPerCycle = 16;

// The period row that holds the solved position of each ranging slot 0..3.
inline constexpr std::array<std::int64_t, 4> kSlotPeriods = {0, 1, 7, 8};

}  // namespace velk
