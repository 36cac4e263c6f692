#pragma once

#include <cstdint>
#include <string>

namespace velk {

// Key of a device's period row in the open cycle: did-period-cycle.
inline std::string periodRowKey(const std::string& did, std::int64_t period, std::int64_t cycle) {
  return did + "-" + std::to_string(period) + "-" + std::to_string(cycle);
}

// Key of an anchor-to-anchor row: peer-period-peerRanging-cycle.
inline std::string a2aRowKey(const std::string& peer, std::int64_t period, std::int64_t cycle) {
  return peer + "-" + std::to_string(period) + "-a2a-" + std::to_string(cycle);
}

}  // namespace velk
