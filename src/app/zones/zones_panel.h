#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QWidget>

#include "app/devices/device_names.h"
#include "app/zones/zone_activity.h"
#include "app/zones/zone_editor.h"

namespace velk {

// Beside the map on demand ("zones"): editing on or off, how to draw, and the zones' events,
// newest first ("14:03:27.412  B1 entered bay 1").
class ZonesPanel final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kEventsShown = 200;

  ZonesPanel(ZoneEditor& editor, ZoneActivity& activity, const DeviceNames* names,
             QWidget* parent = nullptr);
  ~ZonesPanel() override;

  QCheckBox* editToggle() const { return edit_; }
  QListWidget* eventList() const { return events_; }
  // Fills the list from the activity's events now.
  void refresh();

 private:
  ZoneEditor& editor_;
  ZoneActivity& activity_;
  const DeviceNames* names_;
  QCheckBox* edit_;
  QListWidget* events_;
  Observable::ObserverId observer_ = 0;
};

// One line of the zone events' list.
QString zoneEventLine(const ZoneCrossingEvent& event, const QString& tagLabel);

}  // namespace velk
