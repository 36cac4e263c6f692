#pragma once

#include <optional>

#include "core/output/mqtt_options.h"

namespace velk {

// The live output's settings as last applied, kept across restarts so that a dashboard fed by
// the app goes on after a power cut: the broker's URL, the prefix, the QoS, the CA file and the
// path of a credentials file. A user name or password typed into the dialog is never written
// anywhere: a station that must log in on its own is given a credentials file (readable by its
// user only), whose path alone is kept here.
void rememberLiveOutput(const MqttOptionText& text);
// Nothing when no live output was ever applied, or it was last turned off.
std::optional<MqttOptionText> rememberedLiveOutput();

}  // namespace velk
