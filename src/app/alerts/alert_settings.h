#pragma once

#include <set>
#include <string>

#include "core/alerts/alert_rules.h"

namespace velk {

// The alerts' thresholds and the zones marked forbidden, kept in the settings. A threshold of 0
// turns its kind off.
AlertThresholds rememberedAlertThresholds();
void rememberAlertThresholds(const AlertThresholds& thresholds);
std::set<std::string> rememberedForbiddenZones();
void rememberForbiddenZones(const std::set<std::string>& zones);
// Whether a raised alert also sounds (off unless chosen).
bool rememberedAlertSound();
void rememberAlertSound(bool on);

}  // namespace velk
