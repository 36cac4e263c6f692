/*
 * Keeps the live output's option texts in the application settings, one key per option. Writing
 * and reading both walk the same table of keys and member pointers, so an option added there is
 * stored and restored alike. The URL decides whether anything counts as remembered.
 */
#include "app/output/remembered_live_output.h"

#include "app/shell/app_settings.h"

namespace velk {
namespace {

struct Field {
  const char* key;
  std::optional<std::string> MqttOptionText::*field;
};
// The station's name is not among them: it is velk-cli run's.
constexpr Field kFields[] = {
    {"liveOutput/url", &MqttOptionText::url},
    {"liveOutput/prefix", &MqttOptionText::prefix},
    {"liveOutput/qos", &MqttOptionText::qos},
    {"liveOutput/caFile", &MqttOptionText::caFile},
    {"liveOutput/credentialsFile", &MqttOptionText::credentialsFile},
};

}  // namespace

void rememberLiveOutput(const MqttOptionText& text) {
  QSettings stored = appSettings();
  for (const Field& field : kFields) {
    const std::optional<std::string>& value = text.*field.field;
    // Without a URL every key is removed: a prefix given alone is not stored, and an earlier one
    // is dropped.
    if (value && text.url) {
      stored.setValue(QLatin1String(field.key), QString::fromStdString(*value));
    } else {
      stored.remove(QLatin1String(field.key));
    }
  }
  stored.sync();
}

std::optional<MqttOptionText> rememberedLiveOutput() {
  const QSettings stored = appSettings();
  MqttOptionText text;
  for (const Field& field : kFields) {
    if (stored.contains(QLatin1String(field.key)))
      text.*field.field = stored.value(QLatin1String(field.key)).toString().toStdString();
  }
  // An empty stored URL counts as none, whatever the other keys hold.
  if (!text.url || text.url->empty()) return std::nullopt;
  return text;
}

}  // namespace velk
