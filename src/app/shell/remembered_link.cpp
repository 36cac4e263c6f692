/*
 * Keeps the receiver's port, how it was named and the connect-on-start choice in the application
 * settings; the setters sync before returning, so a later read or start finds the new value.
 */
#include "app/shell/remembered_link.h"

#include "app/shell/app_settings.h"

namespace velk {
namespace {

constexpr const char* kPort = "receiver/port";
constexpr const char* kPortNamed = "receiver/portNamed";
constexpr const char* kConnectOnStart = "receiver/connectOnStart";

}  // namespace

std::optional<std::string> rememberedPort() {
  const std::string port = appSettings().value(QLatin1String(kPort)).toString().toStdString();
  // A key never written reads as an empty string, so an empty name stored by rememberPort also
  // comes back as no port.
  if (port.empty()) return std::nullopt;
  return port;
}

void rememberPort(const std::string& name, bool named) {
  QSettings stored = appSettings();
  stored.setValue(QLatin1String(kPort), QString::fromStdString(name));
  // Written along with the name, so remembering a port with the default false clears the flag an
  // earlier named port left.
  stored.setValue(QLatin1String(kPortNamed), named);
  stored.sync();
}

bool rememberedPortIsNamed() {
  return appSettings().value(QLatin1String(kPortNamed), false).toBool();
}

bool rememberedConnectOnStart() {
  return appSettings().value(QLatin1String(kConnectOnStart), false).toBool();
}

void rememberConnectOnStart(bool connect) {
  QSettings stored = appSettings();
  stored.setValue(QLatin1String(kConnectOnStart), connect);
  stored.sync();
}

}  // namespace velk
