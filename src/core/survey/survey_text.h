#pragma once

#include <string>
#include <vector>

#include "core/runtime/id_list.h"
#include "core/runtime/ordered_map.h"
#include "core/survey/survey_result.h"

namespace velk {

// Survey figures as they appear in diagnostic lines: the shortest text that reads back to the
// same double, with ".0" on whole numbers so that scores and distances read as measurements;
// "inf", "-inf" and "nan" for values that are not finite.
std::string formatSurveyNumber(double value);

// "{A-B: {avgDist: 812.6, std: 2.25, validAnchors: [A, B], rejected: 100, rejectedA: 8, rejectedB:
// 8, pairScore: 16.0}, ...}", entries in map order.
std::string describeSortedFinal(const OrderedMap<std::string, SettledPair>& sortedFinal);

// "[{key: A, score: 12.5}, ...]", entries in list order.
std::string describeScoreEntries(const std::vector<ScoreEntry>& scores);

}  // namespace velk
