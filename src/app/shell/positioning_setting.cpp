#include "app/shell/positioning_setting.h"

#include <QSettings>
#include <string>

namespace velk {
namespace {

constexpr const char* kKey = "positioning/mode";

QSettings settings() {
  return QSettings(QStringLiteral("velk"), QStringLiteral("velk"));
}

}  // namespace

PositioningMode rememberedPositioning() {
  const std::string text =
      settings().value(QLatin1String(kKey), QStringLiteral("specified")).toString().toStdString();
  // A value this version does not know (edited by hand, or from a later one) falls back.
  return parsePositioningMode(text).value_or(PositioningMode::Specified);
}

void rememberPositioning(PositioningMode mode) {
  QSettings stored = settings();
  stored.setValue(QLatin1String(kKey),
                  QString::fromUtf8(positioningModeName(mode).data(),
                                    static_cast<int>(positioningModeName(mode).size())));
  stored.sync();
}

}  // namespace velk
