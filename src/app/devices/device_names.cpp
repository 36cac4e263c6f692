/*
 * Keeps the operator's name and colour for each device in a map that is read from disk once, at
 * construction, and written back whole on every change. Lookups read the map alone and fall back
 * to the id or the map's colour. Changes go through set(), which updates the map, saves and then
 * notifies. A device has an entry only while it has a name or a colour, a rule that load() and
 * set() both keep.
 */
#include "app/devices/device_names.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "app/map/tag_colour.h"

namespace velk {

DeviceNames::DeviceNames(QString file, DiagnosticOutput& diagnostics)
    : file_(file),
      diagnostics_(diagnostics),
      store_(std::move(file), "device names", QStringLiteral("devices"), diagnostics) {
  load();
}

QString DeviceNames::defaultFile() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/device-names.json");
}

std::optional<std::string> DeviceNames::name(const std::string& id) const {
  const auto found = looks_.find(id);
  // A device with just a colour has an entry with an empty name, which counts as no name.
  if (found == looks_.end() || found->second.name.empty()) return std::nullopt;
  return found->second.name;
}

QString DeviceNames::label(const std::string& id) const {
  return QString::fromStdString(name(id).value_or(id));
}

PlotColour DeviceNames::colour(const std::string& id) const {
  const auto found = looks_.find(id);
  if (found != looks_.end() && found->second.colour) return *found->second.colour;
  return tagColour(id);
}

bool DeviceNames::hasOwnColour(const std::string& id) const {
  const auto found = looks_.find(id);
  return found != looks_.end() && found->second.colour.has_value();
}

std::map<std::string, std::string> DeviceNames::names() const {
  std::map<std::string, std::string> all;
  for (const auto& [id, look] : looks_) {
    if (!look.name.empty()) all.emplace(id, look.name);
  }
  return all;
}

bool DeviceNames::set(const std::string& id, const std::string& name,
                      std::optional<PlotColour> colour) {
  if (id.empty()) return false;
  if (name.empty() && !colour) {
    looks_.erase(id);
  } else {
    // Replaces both parts, so a caller that changes the name must pass the present colour too or
    // it is lost.
    looks_[id] = Look{name, colour};
  }
  const bool saved = save();
  // Notifies even after a failed save, because the map has changed either way.
  notifyListeners();
  return saved;
}

void DeviceNames::load() {
  for (const QJsonValue& value : store_.read()) {
    const QJsonObject entry = value.toObject();
    const std::string id = entry.value("id").toString().toStdString();
    if (id.empty()) {
      // One bad entry costs only itself.
      diagnostics_.writeLine("device names: skipping an entry of " + file_.toStdString() +
                             " without an id");
      continue;
    }
    // Missing fields read as empty text, and an unreadable colour as none, so the name survives a
    // bad colour.
    Look look{entry.value("name").toString().toStdString(),
              colourFromText(entry.value("colour").toString())};
    // When an id occurs twice, the later entry wins.
    if (!look.name.empty() || look.colour) looks_[id] = std::move(look);
  }
}

bool DeviceNames::save() {
  QJsonArray devices;
  for (const auto& [id, look] : looks_) {
    QJsonObject entry{{"id", QString::fromStdString(id)}};
    if (!look.name.empty()) entry.insert("name", QString::fromStdString(look.name));
    if (look.colour) entry.insert("colour", colourText(*look.colour));
    devices.append(entry);
  }
  return store_.write(devices);
}

QString colourText(PlotColour colour) {
  return QColor(colour.red, colour.green, colour.blue).name(QColor::HexRgb);
}

std::optional<PlotColour> colourFromText(const QString& text) {
  if (text.size() != 7 || !text.startsWith(QLatin1Char('#'))) return std::nullopt;
  bool ok = false;
  const uint value = text.mid(1).toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  // The casts keep the low eight bits: "#d32f2f" gives 0xd3, then 0xd32f cut to 0x2f, then 0x2f,
  // that is 211, 47, 47.
  return PlotColour{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value)};
}

}  // namespace velk
