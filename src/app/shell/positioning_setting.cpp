#include "app/shell/positioning_setting.h"

#include "app/shell/app_settings.h"

#include <string>

namespace velk {
namespace {

constexpr const char* kKey = "positioning/mode";

}  // namespace

PositioningMode rememberedPositioning() {
  const std::string text = appSettings()
                               .value(QLatin1String(kKey), QStringLiteral("specified"))
                               .toString()
                               .toStdString();
  // A value this version does not know (edited by hand, or from a later one) falls back.
  return parsePositioningMode(text).value_or(PositioningMode::Specified);
}

void rememberPositioning(PositioningMode mode) {
  QSettings stored = appSettings();
  stored.setValue(QLatin1String(kKey),
                  QString::fromUtf8(positioningModeName(mode).data(),
                                    static_cast<int>(positioningModeName(mode).size())));
  stored.sync();
}

}  // namespace velk
