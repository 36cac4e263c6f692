#pragma once

#include <QString>
#include <map>
#include <optional>
#include <string>

#include "app/pages/plot_colours.h"
#include "app/runtime/json_list_file.h"
#include "core/runtime/diagnostics.h"
#include "core/runtime/observable.h"

namespace velk {

// The names and colours the operator gave devices (tags and anchors), by device id, kept in one
// small JSON file in the configuration directory:
//
//   {"devices": [{"id": "B70001", "name": "forklift 2", "colour": "#d32f2f"},
//                {"id": "A10001", "name": "north door"}]}
//
// A device without a colour of its own has the map's colour for its id, so the map and the
// devices panel always agree. Observers hear of every change. A file that cannot be read is
// reported and set aside as FILE.bad on the next save.
class DeviceNames final : public Observable {
 public:
  DeviceNames(QString file, DiagnosticOutput& diagnostics);

  // device-names.json in the user's configuration directory for this application.
  static QString defaultFile();

  // The name given, if any.
  std::optional<std::string> name(const std::string& id) const;
  // The name, or the id when the device has none.
  QString label(const std::string& id) const;
  // Its own colour, or the map's colour for the id.
  PlotColour colour(const std::string& id) const;
  bool hasOwnColour(const std::string& id) const;
  // Every device's name, by id (what the live output adds to its messages).
  std::map<std::string, std::string> names() const;

  // Gives the device a name and a colour (empty name, no colour: forgets them), saves at once and
  // tells the observers. False (with a diagnostic line) when the file cannot be written; what was
  // set still holds for this run.
  bool set(const std::string& id, const std::string& name, std::optional<PlotColour> colour);

  const QString& file() const { return file_; }

 private:
  struct Look {
    std::string name;
    std::optional<PlotColour> colour;
  };
  void load();
  bool save();

  QString file_;
  DiagnosticOutput& diagnostics_;
  std::map<std::string, Look> looks_;
  JsonListFile store_;
};

// "#d32f2f"; and back, nothing for text that is not "#rrggbb".
QString colourText(PlotColour colour);
std::optional<PlotColour> colourFromText(const QString& text);

}  // namespace velk
