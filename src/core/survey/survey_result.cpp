/*
 * Looks up a settled pair by its two ids, trying the key a-b first and b-a only if that fails.
 */
#include "core/survey/survey_result.h"

namespace velk {

const SettledPair* findSettledPair(const OrderedMap<std::string, SettledPair>& sortedFinal,
                                   const std::string& a, const std::string& b) {
  if (const SettledPair* entry = sortedFinal.find(a + "-" + b)) return entry;
  return sortedFinal.find(b + "-" + a);
}

}  // namespace velk
